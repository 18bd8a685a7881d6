import { describe, expect, it } from 'vitest';
import { backupName, httpErrorText, needsUpdate, removeUpdateSection, updateLogLine, updatePath, updateStatusOf } from './updates';

const CONF = [
  '[server]\r\n',
  'host: 0.0.0.0\r\n',
  '\r\n',
  '[update_manager client mainsail]\n',
  'type: web\n',
  'repo: a/b\n',
  '\n',
  '[update_manager crowsnest]  \n',
  'type: git_repo\n',
  '# trailing comment\n',
  '[include moonraker-obico-update.cfg]\n',
  'last line without end',
].join('');

describe('update manager', () => {
  it('reads the status and who needs an update', () => {
    const status = updateStatusOf({
      busy: false,
      version_info: {
        klipper: { version: 'v1', remote_version: 'v1', commits_behind: [{}, {}] },
        moonraker: { version: 'v2', remote_version: 'v2' },
        system: { package_count: 3 },
        mainsail: { version: 'v2.1', remote_version: 'v2.2' },
      },
    })!;
    expect(status.components.map(needsUpdate)).toEqual([true, false, true, true]);
    expect(updateStatusOf({})).toBeNull();
  });

  it('picks the update path per component', () => {
    expect([updatePath('all'), updatePath('klipper'), updatePath('my app')]).toEqual(['/machine/update/full', '/machine/update/klipper', '/machine/update/client?name=my%20app']);
    expect(httpErrorText(400, '{"error":{"message":"Busy"}}')).toBe('Busy (HTTP 400)');
    expect(httpErrorText(502, 'gateway')).toBe('HTTP 502');
  });

  it('cuts one section and keeps every other byte', () => {
    expect(removeUpdateSection(CONF, 'mainsail')).toBe(CONF.replace('[update_manager client mainsail]\ntype: web\nrepo: a/b\n\n', ''));
    expect(removeUpdateSection(CONF, 'crowsnest')).toBe(CONF.replace('[update_manager crowsnest]  \ntype: git_repo\n# trailing comment\n', ''));
    expect(removeUpdateSection(CONF, 'obico')).toBeNull();
    expect(removeUpdateSection(CONF, 'mainsai')).toBeNull();
    expect(removeUpdateSection('[update_manager a.b]\nx\n', 'a.b')).toBe('');
    expect(removeUpdateSection('[update_manager axb]\nx\n', 'a.b')).toBeNull();
  });

  it('names backups and log lines', () => {
    expect(backupName(new Date(2026, 0, 5, 7, 8, 9))).toBe('moonraker.conf.bak-um-20260105-070809');
    expect(updateLogLine([{ application: 'klipper', message: 'Updating...', complete: false }])).toEqual({ text: '[klipper] Updating...', tone: null, complete: false });
    expect(updateLogLine({ message: 'Fatal: aborted', complete: false })?.tone).toBe('error');
    expect(updateLogLine({ message: 'Warning: dirty', complete: false })?.tone).toBe('warn');
    expect(updateLogLine({ message: 'done', complete: true })?.tone).toBe('complete');
    expect(updateLogLine({ nope: 1 })).toBeNull();
  });
});
