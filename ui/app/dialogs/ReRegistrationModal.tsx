export { ReRegistrationModal as default } from '../../vpn/ReRegistrationModal';
