// The hub's printer profiles by model: the part that moves in Z and the
// filament systems a model carries. An unknown model answers 404.
import type { Auth } from './auth.ts';
import { type Routes, sendJson } from './http.ts';

export class PrinterProfiles {
  /** Model key → the profile answer's fields. */
  readonly profiles = new Map<string, Record<string, unknown>>();

  constructor(private readonly auth: Auth) {}

  mount(routes: Routes): void {
    routes.add('GET', /^\/api\/printer-profile$/, (request, response) => {
      if (!this.auth.authorized(request, response)) return;
      const model = new URL(request.url ?? '/', 'https://fake.invalid').searchParams.get('model') ?? '';
      const profile = this.profiles.get(model);
      if (profile) sendJson(response, 200, { model, ...profile });
      else sendJson(response, 404, { error: 'no profile' });
    });
  }
}
