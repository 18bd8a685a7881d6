// The hub's bed models by printer model: a manifest naming an STL mesh and its
// placement, and the mesh in binary or text form. `missing` turns every
// answer of the area into a 404.
import type { Auth } from './auth.ts';
import { type Routes, sendJson } from './http.ts';

export interface BedEntry {
  manifest: Record<string, unknown>;
  /** Mesh files by name. */
  files: Map<string, Buffer>;
}

type Triangle = [[number, number, number], [number, number, number], [number, number, number]];

/** The triangles of a box from `min` to `max`. */
export function boxTriangles(min: [number, number, number], max: [number, number, number]): Triangle[] {
  const corner = (i: number): [number, number, number] => [i & 1 ? max[0] : min[0], i & 2 ? max[1] : min[1], i & 4 ? max[2] : min[2]];
  const faces = [
    [0, 2, 3, 1],
    [4, 5, 7, 6],
    [0, 1, 5, 4],
    [2, 6, 7, 3],
    [0, 4, 6, 2],
    [1, 3, 7, 5],
  ];
  return faces.flatMap(([a, b, c, d]) => [
    [corner(a), corner(b), corner(c)],
    [corner(a), corner(c), corner(d)],
  ]);
}

export function binaryStl(triangles: Triangle[]): Buffer {
  const bytes = Buffer.alloc(84 + 50 * triangles.length);
  bytes.write('kelvora fake bed', 0);
  bytes.writeUInt32LE(triangles.length, 80);
  triangles.forEach((triangle, t) => triangle.flat().forEach((v, i) => bytes.writeFloatLE(v, 84 + t * 50 + 12 + i * 4)));
  return bytes;
}

export function textStl(triangles: Triangle[]): Buffer {
  const facets = triangles.map((triangle) => ['facet normal 0 0 0', ' outer loop', ...triangle.map((v) => `  vertex ${v.join(' ')}`), ' endloop', 'endfacet'].join('\n'));
  return Buffer.from(['solid bed', ...facets, 'endsolid bed', ''].join('\n'));
}

export class PrinterBeds {
  readonly beds = new Map<string, BedEntry>();
  missing = false;

  constructor(private readonly auth: Auth) {}

  mount(routes: Routes): void {
    routes.add('GET', /^\/api\/printer-bed$/, (request, response) => {
      if (!this.auth.authorized(request, response)) return;
      const model = new URL(request.url ?? '/', 'https://fake.invalid').searchParams.get('model') ?? '';
      const bed = this.beds.get(model);
      if (bed && !this.missing) sendJson(response, 200, { model, ...bed.manifest });
      else sendJson(response, 404, { error: 'no bed' });
    });
    routes.add('GET', /^\/api\/printer-bed\/([^/]+)\/([^/]+)$/, (request, response, match) => {
      if (!this.auth.authorized(request, response)) return;
      const file = this.missing ? undefined : this.beds.get(decodeURIComponent(match[1]))?.files.get(decodeURIComponent(match[2]));
      if (!file) return sendJson(response, 404, { error: 'no file' });
      response.writeHead(200, { 'content-type': 'model/stl', 'content-length': file.length });
      response.end(file);
    });
  }
}
