export { default } from '../../production/PartPage';
