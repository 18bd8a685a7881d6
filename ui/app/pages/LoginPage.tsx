export { default } from '../../account/LoginPage';
