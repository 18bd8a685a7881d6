export { default } from '../../fleet/dashboard/DashboardPage';
