import { useNavigate } from 'react-router-dom';
import LoginPage from '../../account/LoginPage';
import { usePrinterContext } from '../../services/printers/PrinterProvider';
import { openWithoutSignIn } from '../signInAccess';

// A user sent here from a page that needs a session keeps a way back to the
// dashboard whenever it is open without one.
export default function LoginRoutePage() {
  const navigate = useNavigate();
  const { printers } = usePrinterContext();
  return <LoginPage onHome={openWithoutSignIn(printers, '/') ? () => navigate('/') : undefined} />;
}
