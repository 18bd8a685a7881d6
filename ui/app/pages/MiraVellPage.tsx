import { MiraVellPage } from '../../miravell/MiraVellPage';

export default MiraVellPage;
