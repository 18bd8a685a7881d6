// Start-up, in order: translations, the hosts the backend names, configuration
// record, fetch router, platform class, then the component tree.
import { createRoot } from 'react-dom/client';
import '../styles/index.css';
import { installDragRegions } from '../framework';
import { initI18n } from '../services/i18n';
import { App } from './App';
import { areaTexts } from './areaTexts';
import { backendApi } from '../services/hub/backendApi';
import * as config from '../services/hub/config';
import { installFetchRouter, isInShell } from '../services/hub/fetchRouter';
import { logger } from '../framework/logger';

initI18n(areaTexts);

// Inside the shell the backend names the hub and sign-in origins; a failed
// answer keeps the build's.
async function loadHosts(): Promise<void> {
  if (!isInShell()) return;
  try {
    config.applyBackendHosts(await backendApi.appHosts());
  } catch (error) {
    logger.warn('[config] hosts not read, using the built-in ones:', error);
  }
}

void loadHosts().then(() => {
  const { API_BASE_URL, AUTHENTIK_BASE_URL, IS_DEV } = config;
  logger.info('Config loaded:', { API_BASE_URL, AUTHENTIK_BASE_URL, IS_DEV });
  installFetchRouter();
  if (isInShell()) installDragRegions((error) => logger.warn('[window] drag failed:', error));
  if (navigator.userAgent.toLowerCase().includes('windows')) {
    document.documentElement.classList.add('platform-windows-lite');
  }
  createRoot(document.getElementById('root')!).render(<App />);
});
