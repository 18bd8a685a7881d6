export { VPNPage as default } from '../../vpn/VPNPage';
