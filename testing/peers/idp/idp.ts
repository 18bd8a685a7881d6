// A fake identity provider over HTTPS: the OpenID Connect authorize, token
// and user-info endpoints (public client, PKCE S256 checked), session and
// CSRF cookies, the flow executor with the sign-in stages (identification
// with sources, password, MFA, consent, user login), the enrollment flow
// with field errors and an e-mail stage, per-provider flows for social
// sign-in, refresh grants with rotation (a reused token is `invalid_grant`),
// a request log and fault switches (delays, holds, status answers, long or
// HTML error bodies). Used by the C++ tests through `main.ts` and by the
// end-to-end tests directly.
import { createHash, randomBytes } from 'node:crypto';
import type { IncomingMessage, ServerResponse } from 'node:http';
import { createServer, request as httpsRequest } from 'node:https';
import type { AddressInfo } from 'node:net';

export interface User {
  username: string;
  password: string;
  email: string;
  name: string;
  preferredUsername?: string;
  mfaCode?: string; // an authenticator-validate stage asks for it
  passwordStage?: boolean; // a separate password stage after identification
  consent?: boolean; // a consent stage before user login
  groups?: string[]; // carried in the access token ("company:<id>")
}

export interface Fault {
  delayMs?: number; // answer this much later
  status?: number; // answer with this status instead
  body?: string;
  contentType?: string;
  times?: number; // how many requests it applies to (default: all)
  when?: (entry: LogEntry) => boolean; // applies only to the requests it accepts
  until?: Promise<unknown>; // answer once this settles
}

export interface LogEntry {
  method: string;
  path: string; // without the query
  query: Record<string, string>;
  form: Record<string, string>; // form or JSON body fields
  cookieNames: string[];
  csrf: boolean; // X-authentik-CSRF matched the session's cookie
  bearer?: string;
}

export interface IdpOptions {
  clientId: string;
  ca: Buffer | string; // the CA of `cert`, trusted by `browse`
  key: Buffer | string;
  cert: Buffer | string;
  accessTtlSeconds?: number;
}

export interface Idp {
  origin: string;
  users: Map<string, User>;
  sources: { slug: string; name: string; icon?: string; ownFlow?: boolean }[];
  faults: Map<string, Fault>; // by path prefix
  log: LogEntry[];
  rotateRefresh: boolean;
  enrollmentEmailStage: boolean;
  accessTtlSeconds: number;
  socialUser: string; // the user an external provider signs in
  // Issues tokens as a code grant would (for tests that start signed in).
  issueTokens(username: string, ttlSeconds?: number): { access_token: string; refresh_token: string };
  // Whether the fake issued this access token (for a hub fake that accepts them).
  isAccessToken(token: string): boolean;
  // Follows a browser address through the fake like a browser with its own cookies, up to the app's callback.
  browse(url: string): Promise<string>;
  close(): Promise<void>;
}

const REDIRECT_URI = 'kelvorahub://callback';
const CSRF_COOKIE = 'authentik_csrf';
const SESSION_COOKIE = 'authentik_session';

interface FlowRun {
  slug: string;
  next: string;
  stages: string[];
  index: number;
  user?: User;
  consentToken?: string;
  pendingEnrollment?: { username: string; email: string; password: string; name: string };
}

interface Session {
  id: string;
  csrf: string;
  user?: User;
  flow?: FlowRun;
}

const b64url = (data: Buffer | string) => Buffer.from(data).toString('base64url');
const token = (n = 24) => randomBytes(n).toString('base64url');

function jwt(claims: object): string {
  return `${b64url(JSON.stringify({ alg: 'none', typ: 'JWT' }))}.${b64url(JSON.stringify(claims))}.${b64url('fake')}`;
}

function cookiesOf(request: IncomingMessage): Map<string, string> {
  const jar = new Map<string, string>();
  for (const part of (request.headers.cookie ?? '').split(';')) {
    const at = part.indexOf('=');
    if (at > 0) jar.set(part.slice(0, at).trim(), part.slice(at + 1).trim());
  }
  return jar;
}

async function bodyOf(request: IncomingMessage): Promise<string> {
  const chunks: Buffer[] = [];
  for await (const chunk of request) chunks.push(chunk as Buffer);
  return Buffer.concat(chunks).toString('utf8');
}

export async function startIdp(options: IdpOptions): Promise<Idp> {
  const sessions = new Map<string, Session>();
  const codes = new Map<string, { user: User; challenge: string; redirectUri: string; used: boolean }>();
  const refreshTokens = new Map<string, { user: User; used: boolean }>();
  const accessTokens = new Map<string, User>();
  // Uses per fault object, so that replaced faults start counting afresh.
  const faultUses = new WeakMap<Fault, number>();

  const idp: Idp = {
    origin: '',
    users: new Map(),
    sources: [],
    faults: new Map(),
    log: [],
    rotateRefresh: true,
    enrollmentEmailStage: false,
    accessTtlSeconds: options.accessTtlSeconds ?? 3600,
    socialUser: '',
    issueTokens: (username, ttl) => issue(idp.users.get(username)!, ttl ?? idp.accessTtlSeconds),
    isAccessToken: (token) => accessTokens.has(token),
    browse: async (url) => browse(url),
    close: async () => {},
  };

  function issue(user: User, ttl: number) {
    const access = jwt({ iss: idp.origin, sub: user.username, email: user.email, exp: Math.floor(Date.now() / 1000) + ttl, jti: token(8), ...(user.groups ? { groups: user.groups } : {}) });
    const refresh = token();
    accessTokens.set(access, user);
    refreshTokens.set(refresh, { user, used: false });
    return { access_token: access, refresh_token: refresh };
  }

  function sessionOf(request: IncomingMessage, response: ServerResponse): Session {
    const jar = cookiesOf(request);
    const existing = sessions.get(jar.get(SESSION_COOKIE) ?? '');
    if (existing) return existing;
    const session: Session = { id: token(), csrf: token(16) };
    sessions.set(session.id, session);
    response.setHeader('Set-Cookie', [
      `${SESSION_COOKIE}=${session.id}; Path=/; HttpOnly; Secure; SameSite=None`,
      `${CSRF_COOKIE}=${session.csrf}; Path=/; Secure`,
    ]);
    return session;
  }

  const json = (response: ServerResponse, status: number, value: unknown) => {
    response.writeHead(status, { 'Content-Type': 'application/json' });
    response.end(JSON.stringify(value));
  };
  const redirect = (response: ServerResponse, location: string) => {
    response.writeHead(302, { Location: location });
    response.end();
  };

  function stagesFor(user: User | undefined): string[] {
    const stages = ['ak-stage-identification'];
    if (user?.passwordStage) stages.push('ak-stage-password');
    if (user?.mfaCode) stages.push('ak-stage-authenticator-validate');
    if (user?.consent) stages.push('ak-stage-consent');
    stages.push('ak-stage-user-login');
    return stages;
  }

  function challengeOf(run: FlowRun, errors?: Record<string, { string: string; code: string }[]>): unknown {
    const stage = run.stages[run.index];
    const base: Record<string, unknown> = { type: 'native', component: stage, flow_info: { title: run.slug } };
    if (errors) base.response_errors = errors;
    if (stage === 'ak-stage-identification') {
      base.user_fields = ['username', 'email'];
      base.password_fields = true;
      base.sources = idp.sources.map((s) => ({
        name: s.name,
        icon_url: s.icon ?? null,
        challenge: { component: 'xak-flow-redirect', type: 'redirect', to: `/source/oauth/login/${s.slug}/` },
      }));
    } else if (stage === 'ak-stage-consent') {
      run.consentToken ??= token(8);
      base.token = run.consentToken;
    } else if (stage === 'ak-stage-email') {
      base.flow_info = { title: 'Check your email' };
    } else if (stage === 'ak-stage-prompt') {
      base.fields = [
        { field_key: 'username', type: 'username', label: 'Username', required: true, placeholder: 'Username' },
        { field_key: 'email', type: 'email', label: 'Email', required: true },
        { field_key: 'password', type: 'password', label: 'Password', required: true },
        { field_key: 'password_repeat', type: 'password', label: 'Password (repeat)', required: true },
      ];
    }
    return base;
  }

  const invalid = (field: string, message: string) => ({ [field]: [{ string: message, code: 'invalid' }] });

  // One answer to the current stage; returns the reply (a challenge or a redirect challenge).
  function answer(session: Session, run: FlowRun, form: Record<string, unknown>): unknown {
    const stage = run.stages[run.index];
    const text = (key: string) => (typeof form[key] === 'string' ? (form[key] as string) : undefined);
    switch (stage) {
      case 'ak-stage-identification': {
        const user = idp.users.get(text('uid_field') ?? '');
        if (!user || (text('password') !== undefined && text('password') !== user.password))
          return challengeOf(run, invalid('non_field_errors', 'Invalid password'));
        run.user = user;
        run.stages = stagesFor(user);
        break;
      }
      case 'ak-stage-password':
        if (text('password') !== run.user?.password) return challengeOf(run, invalid('password', 'Invalid password'));
        break;
      case 'ak-stage-authenticator-validate':
        if (text('code') !== run.user?.mfaCode) return challengeOf(run, invalid('code', 'Invalid Token'));
        break;
      case 'ak-stage-consent':
        if (text('token') !== run.consentToken) return challengeOf(run, invalid('token', 'Invalid consent token'));
        break;
      case 'ak-stage-prompt': {
        const errors: Record<string, { string: string; code: string }[]> = {};
        const username = text('username') ?? '';
        if (!username) errors.username = [{ string: 'This field is required.', code: 'required' }];
        else if (idp.users.has(username)) errors.username = [{ string: 'This username is already taken.', code: 'unique' }];
        if (!(text('email') ?? '').includes('@')) errors.email = [{ string: 'Enter a valid email address.', code: 'invalid' }];
        if (!text('password') || text('password') !== text('password_repeat'))
          errors.password = [{ string: 'Passwords do not match.', code: 'mismatch' }];
        if (Object.keys(errors).length > 0) return challengeOf(run, errors);
        run.pendingEnrollment = { username, email: text('email')!, password: text('password')!, name: username };
        break;
      }
      case 'ak-stage-user-login':
        session.user = run.user;
        session.flow = undefined;
        return { type: 'redirect', component: 'xak-flow-redirect', to: run.next };
      default:
        return challengeOf(run);
    }
    run.index += 1;
    if (run.pendingEnrollment && stage === 'ak-stage-prompt') {
      const created: User = { ...run.pendingEnrollment };
      idp.users.set(created.username, created);
      run.user = created;
    }
    // After an MFA code or a registration form the provider logs the user in by itself.
    const automatic = stage === 'ak-stage-authenticator-validate' || stage === 'ak-stage-prompt';
    if (automatic && run.stages[run.index] === 'ak-stage-user-login') {
      session.user = run.user;
      session.flow = undefined;
      return { type: 'redirect', component: 'xak-flow-redirect', to: run.next };
    }
    return challengeOf(run);
  }

  function flowRun(session: Session, slug: string, next: string): FlowRun | undefined {
    if (session.flow?.slug === slug) return session.flow;
    let stages: string[];
    if (slug === 'default-authentication-flow') stages = stagesFor(undefined);
    else if (slug === 'kelvora-enrollment')
      stages = idp.enrollmentEmailStage ? ['ak-stage-prompt', 'ak-stage-email'] : ['ak-stage-prompt', 'ak-stage-user-login'];
    else return undefined;
    session.flow = { slug, next, stages, index: 0 };
    return session.flow;
  }

  async function handle(request: IncomingMessage, response: ServerResponse) {
    const url = new URL(request.url ?? '/', idp.origin);
    const raw = request.method === 'POST' ? await bodyOf(request) : '';
    let form: Record<string, unknown> = {};
    if ((request.headers['content-type'] ?? '').startsWith('application/json')) {
      try {
        form = JSON.parse(raw || '{}');
      } catch {
        form = {};
      }
    } else if (raw) form = Object.fromEntries(new URLSearchParams(raw));
    const jar = cookiesOf(request);
    const bearer = /^Bearer (.+)$/.exec(request.headers.authorization ?? '')?.[1];
    const entry: LogEntry = {
      method: request.method ?? '',
      path: url.pathname,
      query: Object.fromEntries(url.searchParams),
      form: Object.fromEntries(Object.entries(form).map(([k, v]) => [k, String(v)])),
      cookieNames: [...jar.keys()],
      csrf: request.headers['x-authentik-csrf'] !== undefined && request.headers['x-authentik-csrf'] === jar.get(CSRF_COOKIE),
      bearer,
    };
    idp.log.push(entry);

    for (const [prefix, fault] of idp.faults) {
      if (!url.pathname.startsWith(prefix) || (fault.when && !fault.when(entry))) continue;
      const used = faultUses.get(fault) ?? 0;
      if (fault.times !== undefined && used >= fault.times) continue;
      faultUses.set(fault, used + 1);
      if (fault.delayMs) await new Promise((r) => setTimeout(r, fault.delayMs));
      await fault.until;
      if (fault.status) {
        response.writeHead(fault.status, { 'Content-Type': fault.contentType ?? 'text/html; charset=utf-8' });
        response.end(fault.body ?? '');
        return;
      }
    }

    const path = url.pathname;
    if (path === '/application/o/authorize/') {
      const q = url.searchParams;
      if (q.get('client_id') !== options.clientId || q.get('redirect_uri') !== REDIRECT_URI || q.get('response_type') !== 'code'
        || q.get('code_challenge_method') !== 'S256' || !/^[A-Za-z0-9_-]{43}$/.test(q.get('code_challenge') ?? '') || !q.get('state'))
        return json(response, 400, { error: 'invalid_request' });
      const session = sessionOf(request, response);
      if (!session.user) {
        const next = encodeURIComponent(url.pathname + url.search);
        return redirect(response, `/if/flow/default-authentication-flow/?next=${next}`);
      }
      const code = token();
      codes.set(code, { user: session.user, challenge: q.get('code_challenge')!, redirectUri: REDIRECT_URI, used: false });
      return redirect(response, `${REDIRECT_URI}?code=${code}&state=${encodeURIComponent(q.get('state')!)}`);
    }
    if (path.startsWith('/if/flow/')) {
      sessionOf(request, response);
      const slug = path.split('/')[3];
      const source = idp.sources.find((s) => s.ownFlow && `hub-provider-${s.slug}` === slug);
      if (source) return socialSignIn(request, response, url);
      response.writeHead(200, { 'Content-Type': 'text/html' });
      return response.end('<!doctype html><title>flow</title>');
    }
    if (path.startsWith('/source/oauth/login/')) return socialSignIn(request, response, url);
    if (path.startsWith('/api/v3/flows/executor/')) {
      const slug = decodeURIComponent(path.split('/')[5] ?? '');
      const source = idp.sources.find((s) => s.ownFlow && `hub-provider-${s.slug}` === slug);
      if (source) return json(response, 200, { type: 'native', component: 'ak-stage-identification' });
      const session = sessions.get(jar.get(SESSION_COOKIE) ?? '');
      if (!session) {
        if (slug === 'default-authentication-flow' || slug === 'kelvora-enrollment') {
          const fresh = sessionOf(request, response);
          const run = flowRun(fresh, slug, url.searchParams.get('next') ?? '/');
          return json(response, 200, challengeOf(run!));
        }
        return json(response, 404, { detail: 'Not found.' });
      }
      const run = flowRun(session, slug, url.searchParams.get('next') ?? '/');
      if (!run) return json(response, 404, { detail: 'Not found.' });
      if (request.method === 'GET') return json(response, 200, challengeOf(run));
      if (!idp.log[idp.log.length - 1].csrf) return json(response, 403, { detail: 'CSRF Failed: CSRF token missing.' });
      return json(response, 200, answer(session, run, form));
    }
    if (path === '/application/o/token/' && request.method === 'POST') {
      const f = form as Record<string, string>;
      if (f.client_id !== options.clientId) return json(response, 400, { error: 'invalid_client' });
      if (f.grant_type === 'authorization_code') {
        const entry = codes.get(f.code ?? '');
        const verified = entry && b64url(createHash('sha256').update(f.code_verifier ?? '').digest()) === entry.challenge;
        if (!entry || entry.used || !verified || f.redirect_uri !== entry.redirectUri)
          return json(response, 400, { error: 'invalid_grant' });
        entry.used = true;
        return json(response, 200, { ...issue(entry.user, idp.accessTtlSeconds), token_type: 'Bearer', expires_in: idp.accessTtlSeconds });
      }
      if (f.grant_type === 'refresh_token') {
        const entry = refreshTokens.get(f.refresh_token ?? '');
        if (!entry || entry.used) return json(response, 400, { error: 'invalid_grant', error_description: 'Token is not valid' });
        const issued = issue(entry.user, idp.accessTtlSeconds);
        if (idp.rotateRefresh) entry.used = true;
        else refreshTokens.delete(issued.refresh_token);
        const reply: Record<string, unknown> = { access_token: issued.access_token, token_type: 'Bearer', expires_in: idp.accessTtlSeconds };
        if (idp.rotateRefresh) reply.refresh_token = issued.refresh_token;
        return json(response, 200, reply);
      }
      return json(response, 400, { error: 'unsupported_grant_type' });
    }
    if (path === '/application/o/userinfo/') {
      const user = accessTokens.get(bearer ?? '');
      const exp = bearer ? JSON.parse(Buffer.from(bearer.split('.')[1] ?? '', 'base64url').toString() || '{}').exp : 0;
      if (!user || exp <= Date.now() / 1000) return json(response, 401, { error: 'invalid_token' });
      const info: Record<string, unknown> = { sub: user.username, email: user.email, name: user.name };
      if (user.preferredUsername) info.preferred_username = user.preferredUsername;
      return json(response, 200, info);
    }
    json(response, 404, { detail: 'Not found.' });
  }

  // The external provider signs its user in at once and sends the browser on to `next`.
  function socialSignIn(request: IncomingMessage, response: ServerResponse, url: URL) {
    const session = sessionOf(request, response);
    session.user = idp.users.get(idp.socialUser);
    if (!session.user) return json(response, 403, { error: 'no social user' });
    const next = url.searchParams.get('next') ?? '/';
    redirect(response, next);
  }

  async function browse(start: string): Promise<string> {
    const cookies = new Map<string, string>();
    let current = start;
    for (let hop = 0; hop < 10; hop++) {
      if (current.startsWith('kelvorahub:')) return current;
      const cookie = [...cookies].map(([k, v]) => `${k}=${v}`).join('; ');
      const answer = await new Promise<IncomingMessage>((resolve, reject) => {
        const sent = httpsRequest(current, { ca: options.ca, headers: { cookie } }, resolve);
        sent.on('error', reject);
        sent.end();
      });
      answer.resume();
      for (const line of answer.headers['set-cookie'] ?? []) {
        const [pair] = line.split(';');
        const at = pair.indexOf('=');
        cookies.set(pair.slice(0, at), pair.slice(at + 1));
      }
      const location = answer.headers.location;
      if (!location) throw new Error(`no redirect from ${current}: ${answer.statusCode}`);
      current = location.startsWith('/') ? idp.origin + location : location;
    }
    throw new Error('too many redirects');
  }

  const server = createServer({ key: options.key, cert: options.cert }, (request, response) => {
    handle(request, response).catch((error) => {
      response.writeHead(500, { 'Content-Type': 'text/plain' });
      response.end(String(error));
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  idp.origin = `https://127.0.0.1:${(server.address() as AddressInfo).port}`;
  idp.close = () =>
    new Promise<void>((resolve) => {
      server.closeAllConnections();
      server.close(() => resolve());
    });
  return idp;
}
