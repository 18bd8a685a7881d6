// Start-up, in order: translations, logger, configuration record, fetch router,
// platform class, then the component tree.
import { createRoot } from 'react-dom/client';
import '../styles/index.css';
import { installDragRegions } from '../framework';
import { initI18n } from '../i18n';
import { App } from './App';
import { API_BASE_URL, AUTHENTIK_BASE_URL, IS_DEV } from './config';
import { installFetchRouter, isInShell } from './fetchRouter';
import { logger } from './logger';

initI18n();
logger.info('Config loaded:', { API_BASE_URL, AUTHENTIK_BASE_URL, IS_DEV });
installFetchRouter();
if (isInShell()) installDragRegions((error) => logger.warn('[window] drag failed:', error));
if (navigator.userAgent.toLowerCase().includes('windows')) {
  document.documentElement.classList.add('platform-windows-lite');
}

createRoot(document.getElementById('root')!).render(<App />);
