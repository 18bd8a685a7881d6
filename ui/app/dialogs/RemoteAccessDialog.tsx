export { RemoteAccessDialog as default } from '../../vpn/RemoteAccessDialog';
