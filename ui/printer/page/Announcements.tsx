// Moonraker's announcements, newest list every five minutes; dismissing one tells Moonraker.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Alert, AlertDescription, AlertTitle, Button } from '../../kit';
import { useMoonraker } from '../../services/printers/moonraker/MoonrakerProvider';

const RELOAD_MS = 300000;

interface Announcement {
  entryId: string;
  title: string;
  description: string;
  feed: string;
  priority: string;
}

export function Announcements() {
  const { t } = useTranslation();
  const { client } = useMoonraker();
  const [entries, setEntries] = useState<Announcement[]>([]);

  useEffect(() => {
    let current = true;
    const load = async () => {
      const result = await client.getAnnouncements();
      if (current && result.success) setEntries(result.data.filter((entry) => !entry.dismissed));
    };
    void load();
    const timer = setInterval(() => void load(), RELOAD_MS);
    return () => {
      current = false;
      clearInterval(timer);
    };
  }, [client]);

  const dismiss = (entryId: string) => {
    setEntries((list) => list.filter((entry) => entry.entryId !== entryId));
    void client.dismissAnnouncement(entryId);
  };

  return (
    <>
      {entries.map((entry) => (
        <Alert key={entry.entryId} variant={entry.priority === 'high' ? 'destructive' : 'default'} data-testid="announcement">
          <AlertTitle>{entry.title}</AlertTitle>
          <AlertDescription className="flex flex-col gap-2 font-sans">
            {entry.description && <span>{entry.description}</span>}
            <div className="flex items-center gap-3">
              {entry.feed && <span className="text-xs text-muted-foreground">{entry.feed}</span>}
              <Button size="xs" variant="ghost" className="ml-auto" onClick={() => dismiss(entry.entryId)}>
                {t('common.dismiss')}
              </Button>
            </div>
          </AlertDescription>
        </Alert>
      ))}
    </>
  );
}
