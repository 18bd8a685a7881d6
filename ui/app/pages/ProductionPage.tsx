export { default } from '../../production/ProductionPage';
