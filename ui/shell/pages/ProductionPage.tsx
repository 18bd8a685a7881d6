import { PrintHost } from '../../gcode/print/PrintHost';

export default function ProductionPage() {
  return <PrintHost />;
}
