export { SettingsPage as default } from '../../layout/SettingsPage';
