export { default } from '../../workshop/HomePage';
