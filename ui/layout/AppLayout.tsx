// Frame of the application layout: the page area the routes render into.
// Sidebar, title strip and window buttons land with the layout itself.
import { Outlet } from 'react-router-dom';

export default function AppLayout() {
  return (
    <div className="flex h-screen w-full overflow-hidden bg-background text-foreground">
      <main id="main-content" className="relative flex min-w-0 flex-1 flex-col overflow-auto">
        <Outlet />
      </main>
    </div>
  );
}
