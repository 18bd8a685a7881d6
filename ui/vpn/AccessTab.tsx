// Who may use a hub printer and with which role: the list with grant, edit
// and revoke for owners and admins, and invitations into the company.
import { useCallback, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useAuth } from '../services/session/AuthProvider';
import { Alert, Button, CalendarInput, Combobox, Modal, Spinner, cn } from '../kit';
import { logger } from '../framework/logger';
import {
  asInviteEmail,
  avatarLetter,
  changedExpiry,
  DEVICE_ROLES,
  displayName,
  endOfDay,
  httpStatusOf,
  hubErrorText,
  inviteCompanyRole,
  invitationRoleKey,
  primaryLabel,
  roleColour,
  type AccessEntry,
  type DeviceRole,
  type Invitation,
  type UserRecord,
} from './access';
import { changeAccess, grantAccess, invite, readInvitations, resendInvite, revokeAccess } from './accessApi';
import { useDeviceAccess } from './useDeviceAccess';

const subOf = (userInfo: unknown) => {
  const sub = typeof userInfo === 'object' && userInfo !== null ? (userInfo as { sub?: unknown }).sub : undefined;
  return typeof sub === 'string' ? sub : '';
};

function useDateText() {
  const { i18n } = useTranslation();
  const locale = i18n.language.startsWith('ru') ? 'ru-RU' : 'en-US';
  return (iso: string) => {
    const date = new Date(iso);
    return Number.isNaN(date.getTime()) ? iso : date.toLocaleDateString(locale);
  };
}

/** One hub write at a time, its failure shown as the hub's own words. */
function useSubmit() {
  const [working, setWorking] = useState(false);
  const [error, setError] = useState('');
  const submit = async (action: () => Promise<void>, describe: (failure: unknown) => string) => {
    setWorking(true);
    setError('');
    try {
      await action();
    } catch (failure) {
      setError(describe(failure));
    } finally {
      setWorking(false);
    }
  };
  return { working, error, setError, submit };
}

function RoleBadge({ role }: { role: string }) {
  const { t } = useTranslation();
  const colour = roleColour(role);
  const known = role === 'owner' || (DEVICE_ROLES as readonly string[]).includes(role);
  return (
    <span className="rounded-full border px-2 py-0.5 text-xs font-semibold" style={{ color: colour, borderColor: `${colour}55`, background: `${colour}1a` }}>
      {known ? t(`access.${role}`) : role}
    </span>
  );
}

function Avatar({ user, sub }: { user: UserRecord | undefined; sub: string }) {
  return <span className="flex h-9 w-9 shrink-0 items-center justify-center rounded-full bg-primary/20 font-semibold text-accent-purple-bright">{avatarLetter(user, sub)}</span>;
}

function RolePicker({ value, onChange }: { value: DeviceRole; onChange: (role: DeviceRole) => void }) {
  const { t } = useTranslation();
  return (
    <div role="radiogroup" aria-label={t('access.role')} className="flex flex-col gap-2">
      {DEVICE_ROLES.map((role) => (
        <button
          key={role}
          type="button"
          role="radio"
          aria-checked={value === role}
          data-role={role}
          onClick={() => onChange(role)}
          className={cn('rounded-[12px] border px-3 py-2 text-left', value === role ? 'border-primary bg-primary/12' : 'border-white/10')}
        >
          <span className="font-semibold" style={{ color: roleColour(role) }}>
            {t(`access.${role}`)}
          </span>
          <span className="block text-xs text-muted-foreground">{t(`access.${role}Description`)}</span>
        </button>
      ))}
    </div>
  );
}

function ExpiryPicker({ value, onChange }: { value: Date | null; onChange: (date: Date | null) => void }) {
  const { t, i18n } = useTranslation();
  const today = new Date();
  today.setHours(0, 0, 0, 0);
  return (
    <CalendarInput
      label={t('access.expiration')}
      placeholder={t('access.datePlaceholder')}
      helperText={t('access.expiryHint')}
      clearLabel={t('access.clearDate')}
      allowClear
      fullWidth
      minDate={today}
      locale={i18n.language.startsWith('ru') ? 'ru-RU' : 'en-US'}
      value={value}
      onChange={onChange}
    />
  );
}

interface GrantProps {
  printerId: number;
  token: string | null;
  members: ReturnType<typeof useDeviceAccess>['members'];
  entries: AccessEntry[];
  invitations: Invitation[];
  reloadInvitations: () => Promise<void>;
  onGranted: () => Promise<void>;
  onClose: () => void;
}

function GrantDialog({ printerId, token, members, entries, invitations, reloadInvitations, onGranted, onClose }: GrantProps) {
  const { t } = useTranslation();
  const dateText = useDateText();
  const [chosen, setChosen] = useState<string | null>(null);
  const [query, setQuery] = useState('');
  const [inviteEmail, setInviteEmail] = useState<string | null>(null);
  const [role, setRole] = useState<DeviceRole>('operator');
  const [expiry, setExpiry] = useState<Date | null>(null);
  const { working, error, setError, submit } = useSubmit();
  const [answer, setAnswer] = useState<Invitation | null>(null);

  const taken = new Set(entries.map((e) => e.user_sub));
  const offered = members.filter((m) => m.sub && !taken.has(m.sub));
  const options = offered.map((m) => {
    const name = m.name.trim();
    return { value: m.sub, label: name || m.email, description: name ? m.email : undefined };
  });
  if (inviteEmail) options.push({ value: `invite:${inviteEmail}`, label: inviteEmail, description: t('access.willBeInvited') });
  const typed = asInviteEmail(query);
  const canInvite = typed !== null && !members.some((m) => m.email.trim().toLowerCase() === typed);
  const inviting = chosen?.startsWith('invite:') ? chosen.slice('invite:'.length) : null;
  const companyRole = inviteCompanyRole(role);

  const grant = async () => {
    if (!chosen) return setError(t('access.selectUserFirst'));
    const body: { user_sub: string; role: string; expires_at?: string } = { user_sub: chosen, role };
    if (expiry) body.expires_at = endOfDay(expiry);
    await submit(
      async () => {
        await grantAccess(printerId, body, token);
        await onGranted();
        onClose();
      },
      (failure) => hubErrorText(failure, t('access.grantFailed')),
    );
  };
  const sendInvite = (send: () => Promise<Invitation>) =>
    submit(
      async () => {
        setAnswer(await send());
        await reloadInvitations();
      },
      (failure) => (httpStatusOf(failure) === 403 ? t('access.inviteForbidden') : hubErrorText(failure, t('access.inviteFailed'))),
    );

  return (
    <Modal isOpen onClose={onClose} title={t('access.grantAccess')} maxWidth="560px">
      <div className="flex flex-col gap-4" data-grant-dialog>
        <p className="text-sm text-muted-foreground">{t('access.membersOnlyHint')}</p>
        <Combobox
          label={t('access.selectUser')}
          placeholder={t('access.userPlaceholder')}
          searchPlaceholder={t('access.searchMembers')}
          emptyMessage={offered.length === 0 ? t('access.noMembersLeft') : t('access.noMatches')}
          options={options}
          value={chosen}
          onChange={(value) => {
            // A typed address the chooser offered to invite comes back as the typed text.
            const mail = options.some((o) => o.value === value) ? null : asInviteEmail(value);
            if (mail) setInviteEmail(mail);
            setChosen(mail ? `invite:${mail}` : value);
          }}
          onSearch={setQuery}
          allowCreate={canInvite}
          createLabel={t('access.invite')}
          onCreate={async () => undefined}
        />
        {invitations.length > 0 && (
          <section>
            <h4 className="mb-1 text-sm font-semibold">{t('access.pendingInvites')}</h4>
            <ul className="flex flex-col gap-1 text-sm text-muted-foreground">
              {invitations.map((i) => (
                <li key={i.public_id}>
                  {i.email} · {t(invitationRoleKey(i.role))} · {t('access.inviteUntil', { date: dateText(i.expires_at) })}
                </li>
              ))}
            </ul>
          </section>
        )}
        {answer === null && <RolePicker value={role} onChange={setRole} />}
        {answer === null &&
          (inviting ? (
            <p className="text-sm text-muted-foreground">{t('access.inviteExplain', { email: inviting, role: t(invitationRoleKey(companyRole)) })}</p>
          ) : (
            <ExpiryPicker value={expiry} onChange={setExpiry} />
          ))}
        {answer && (
          <Alert variant={answer.email_sent ? 'success' : 'warning'} data-invite-answer={answer.email_sent ? 'sent' : 'not-delivered'}>
            {answer.email_sent ? t('access.inviteSent', { email: answer.email }) : t('access.inviteNotDelivered')}
            {!answer.email_sent && (
              <div className="mt-2">
                <Button size="xs" variant="outline" disabled={working} onClick={() => void sendInvite(() => resendInvite(answer.public_id, token))}>
                  {t('access.resendInvite')}
                </Button>
              </div>
            )}
          </Alert>
        )}
        {error && <Alert variant="destructive">{error}</Alert>}
        <div className="flex justify-end gap-3">
          {answer ? (
            <Button onClick={onClose}>{t('common.done')}</Button>
          ) : (
            <>
              <Button variant="outline" onClick={onClose}>
                {t('common.cancel')}
              </Button>
              {inviting ? (
                <Button disabled={working} onClick={() => void sendInvite(() => invite(inviting, companyRole, token))}>
                  {t('access.sendInvite')}
                </Button>
              ) : (
                <Button disabled={working || !chosen} onClick={() => void grant()}>
                  {t('access.grantAccess')}
                </Button>
              )}
            </>
          )}
        </div>
      </div>
    </Modal>
  );
}

function EditDialog({
  entry,
  user,
  printerId,
  token,
  onSaved,
  onClose,
}: {
  entry: AccessEntry;
  user: UserRecord | undefined;
  printerId: number;
  token: string | null;
  onSaved: () => Promise<void>;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const [role, setRole] = useState<DeviceRole>((DEVICE_ROLES as readonly string[]).includes(entry.role) ? (entry.role as DeviceRole) : 'operator');
  const [expiry, setExpiry] = useState<Date | null>(entry.expires_at ? new Date(entry.expires_at) : null);
  const { working, error, submit } = useSubmit();
  const save = () =>
    submit(
      async () => {
        await changeAccess(printerId, entry.user_sub, { role, expires_at: changedExpiry(entry.expires_at, expiry) }, token);
        await onSaved();
        onClose();
      },
      (failure) => hubErrorText(failure, t('access.saveFailed')),
    );
  const name = displayName(user);
  return (
    <Modal isOpen onClose={onClose} title={t('access.editAccess')} maxWidth="520px">
      <div className="flex flex-col gap-4" data-edit-dialog>
        <div className="flex items-center gap-3">
          <Avatar user={user} sub={entry.user_sub} />
          <div>
            {name && <div className="font-semibold">{name}</div>}
            <div className="text-sm text-muted-foreground">{primaryLabel(user, entry.user_sub)}</div>
          </div>
        </div>
        <RolePicker value={role} onChange={setRole} />
        <ExpiryPicker value={expiry} onChange={setExpiry} />
        {error && <Alert variant="destructive">{error}</Alert>}
        <div className="flex justify-end gap-3">
          <Button variant="outline" onClick={onClose}>
            {t('common.cancel')}
          </Button>
          <Button disabled={working} onClick={() => void save()}>
            {t('common.save')}
          </Button>
        </div>
      </div>
    </Modal>
  );
}

export function AccessTab({ printerId, embedded = false }: { printerId: number; embedded?: boolean }) {
  const { t } = useTranslation();
  const dateText = useDateText();
  const { authToken, userInfo } = useAuth();
  const access = useDeviceAccess(printerId, authToken, subOf(userInfo));
  const { entries, myAccess, directory, loading, error } = access;
  const [revoking, setRevoking] = useState<string | null>(null);
  const [editing, setEditing] = useState<AccessEntry | null>(null);
  const [granting, setGranting] = useState(false);
  const [invitations, setInvitations] = useState<Invitation[]>([]);
  const manage = !embedded && (myAccess?.role === 'owner' || myAccess?.role === 'admin');

  const reloadInvitations = useCallback(async () => {
    try {
      setInvitations(await readInvitations(authToken));
    } catch (failure) {
      logger.warn('useCompanyInvitations: list unavailable:', failure);
      setInvitations([]);
    }
  }, [authToken]);
  const openGrant = async () => {
    await Promise.all([access.loadMembers(), reloadInvitations()]);
    setGranting(true);
  };
  const revoke = async (sub: string) => {
    setRevoking(sub);
    try {
      await revokeAccess(printerId, sub, authToken);
      access.dropEntry(sub);
    } catch (failure) {
      logger.warn(`useDeviceAccess: revoke failed for device ${printerId}:`, failure);
    } finally {
      setRevoking(null);
    }
  };

  if (!loading && myAccess === null && !error) {
    return (
      <div data-access-denied className="flex flex-col items-center gap-3 py-12 text-center">
        <span className="text-4xl" aria-hidden>
          🔒
        </span>
        <h3 className="text-lg font-semibold">{t('access.deniedTitle')}</h3>
        <p className="max-w-[420px] text-sm text-muted-foreground">{t('access.deniedExplain')}</p>
      </div>
    );
  }
  const modules = myAccess?.effective_modules ?? [];
  return (
    <div data-access-tab className={cn('flex w-full flex-col', embedded ? 'gap-[10px]' : 'max-w-[820px] gap-4')}>
      <div className="flex items-center justify-between gap-3">
        {!embedded && <h2 className="text-xl font-semibold">{t('access.title')}</h2>}
        <div className="ml-auto flex gap-2">
          <Button variant="outline" size="xs" onClick={() => void access.reload()}>
            {t('common.refresh')}
          </Button>
          {manage && (
            <Button size="xs" onClick={() => void openGrant()}>
              {t('access.addUser')}
            </Button>
          )}
        </div>
      </div>
      {myAccess && (
        <p className="text-sm text-muted-foreground">
          {t('access.yourRole')} <RoleBadge role={myAccess.role} />
          {modules.length > 0 && ` · ${modules.join(', ')}`}
        </p>
      )}
      {error && <Alert variant="destructive">{error}</Alert>}
      {loading ? (
        <p className="flex items-center gap-2 text-sm text-muted-foreground">
          <Spinner size="sm" /> {t('access.loadingList')}
        </p>
      ) : error ? null : entries.length === 0 ? (
        <p className="text-sm text-muted-foreground">{t('access.noEntries')}</p>
      ) : (
        <ul className={cn('flex flex-col', embedded ? 'gap-[10px]' : 'gap-4')}>
          {entries.map((entry) => {
            const user = directory.get(entry.user_sub);
            const name = displayName(user);
            return (
              <li key={entry.user_sub} data-access-entry={entry.user_sub} className="flex items-center gap-3 rounded-[12px] border border-white/8 bg-black/30 px-3 py-2">
                <Avatar user={user} sub={entry.user_sub} />
                <div className="min-w-0 flex-1">
                  {name && <div className="truncate font-semibold">{name}</div>}
                  <div className="truncate text-sm text-muted-foreground">{primaryLabel(user, entry.user_sub)}</div>
                  <div className="text-xs text-muted-foreground">
                    {entry.granted_by && t('access.grantedBy', { name: primaryLabel(directory.get(entry.granted_by), entry.granted_by) })}
                    {entry.granted_by && entry.expires_at && ' · '}
                    {entry.expires_at && t('access.expiresOn', { date: dateText(entry.expires_at) })}
                  </div>
                </div>
                <RoleBadge role={entry.role} />
                {manage && entry.role !== 'owner' && (
                  <>
                    <Button size="xs" variant="outline" onClick={() => setEditing(entry)}>
                      {t('access.editAccess')}
                    </Button>
                    <Button size="xs" variant="destructive" disabled={revoking === entry.user_sub} onClick={() => void revoke(entry.user_sub)}>
                      {revoking === entry.user_sub ? <Spinner size="sm" /> : t('access.revokeAccess')}
                    </Button>
                  </>
                )}
              </li>
            );
          })}
        </ul>
      )}
      {manage && !loading && !error && (
        <Button variant="outline" className="w-full" onClick={() => void openGrant()}>
          {t('access.addUser')}
        </Button>
      )}
      {manage && granting && (
        <GrantDialog
          printerId={printerId}
          token={authToken}
          members={access.members}
          entries={entries}
          invitations={invitations}
          reloadInvitations={reloadInvitations}
          onGranted={access.reload}
          onClose={() => setGranting(false)}
        />
      )}
      {manage && editing && (
        <EditDialog entry={editing} user={directory.get(editing.user_sub)} printerId={printerId} token={authToken} onSaved={access.reload} onClose={() => setEditing(null)} />
      )}
    </div>
  );
}
