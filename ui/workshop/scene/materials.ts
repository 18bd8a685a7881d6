// The workshop's shader materials. Every material is transparent with
// premultiplied alpha; a printer's materials share one set of uniforms.
import * as THREE from 'three';
import { COMMON_GLSL, FIELD_GLSL, glslFloat as f } from './glsl';
import { SURFACE } from './shapes';

/** Uniforms every printer material reads; one object per printer. */
export interface PrinterUniforms {
  [name: string]: THREE.IUniform;
  uStateTint: THREE.IUniform<THREE.Vector3>;
  uHover: THREE.IUniform<number>;
  uSolid: THREE.IUniform<number>;
  uAlpha: THREE.IUniform<number>;
  uMuted: THREE.IUniform<number>;
  uTint: THREE.IUniform<number>;
  uBody: THREE.IUniform<THREE.Vector3>;
  uLight: THREE.IUniform<THREE.Vector3>;
  uFrame: THREE.IUniform<THREE.Vector3>;
  uInner: THREE.IUniform<THREE.Vector3>;
  uPlate: THREE.IUniform<THREE.Vector3>;
  uGloss: THREE.IUniform<number>;
  uLamp: THREE.IUniform<THREE.Vector3>;
  uLampPos: THREE.IUniform<THREE.Vector3>;
  uModelHeight: THREE.IUniform<number>;
  uSweep: THREE.IUniform<number>;
  uTime: THREE.IUniform<number>;
  uProgress: THREE.IUniform<number>;
  uPartTop: THREE.IUniform<number>;
  uPartColour: THREE.IUniform<THREE.Vector3>;
  uPartKnown: THREE.IUniform<number>;
}

/** Uniforms of the whole view: canvas size in CSS px and the device pixel ratio. */
export interface ViewUniforms {
  [name: string]: THREE.IUniform;
  uViewport: THREE.IUniform<THREE.Vector2>;
  uPixelRatio: THREE.IUniform<number>;
  uNear: THREE.IUniform<number>;
}

export function printerUniforms(): PrinterUniforms {
  const v3 = () => ({ value: new THREE.Vector3() });
  const n = (value = 0) => ({ value });
  return {
    uStateTint: v3(),
    uHover: n(),
    uSolid: n(),
    uAlpha: n(1),
    uMuted: n(),
    uTint: n(),
    uBody: v3(),
    uLight: v3(),
    uFrame: v3(),
    uInner: v3(),
    uPlate: v3(),
    uGloss: n(),
    uLamp: v3(),
    uLampPos: v3(),
    uModelHeight: n(1),
    uSweep: n(),
    uTime: n(),
    uProgress: n(),
    uPartTop: n(1),
    uPartColour: v3(),
    uPartKnown: n(),
  };
}

const PRINTER_GLSL = `
${COMMON_GLSL}
uniform vec3 uStateTint;
uniform float uHover, uSolid, uAlpha, uMuted, uTint, uGloss, uModelHeight, uSweep, uTime, uProgress, uPartTop, uPartKnown;
uniform vec3 uBody, uLight, uFrame, uInner, uPlate, uLamp, uLampPos, uPartColour;
`;

/** Draw order: bodies, parts, glass, glows, floor and marks, edges, hot points, then the corners cut last. */
export const ORDER = { body: 0, part: 1, glass: 2, glow: 3, floor: 4, edge: 5, hot: 6, corners: 7 } as const;

interface MaterialOptions {
  name: string;
  vertexShader: string;
  fragmentShader: string;
  uniforms: Record<string, THREE.IUniform>;
  depthWrite?: boolean;
  additive?: boolean;
  side?: THREE.Side;
}

function shaderMaterial({ name, vertexShader, fragmentShader, uniforms, depthWrite = true, additive = false, side = THREE.FrontSide }: MaterialOptions) {
  const material = new THREE.ShaderMaterial({
    name,
    glslVersion: THREE.GLSL3,
    vertexShader,
    fragmentShader,
    uniforms,
    transparent: true,
    premultipliedAlpha: true,
    depthWrite,
    blending: additive ? THREE.AdditiveBlending : THREE.NormalBlending,
    side,
  });
  return material;
}

const FRAGMENT_OUT = 'layout(location = 0) out highp vec4 fragColour;';

const BODY_VERTEX = `
in float aKind;
in float aRise;
out vec3 vWorld;
out float vKind;
out float vRise;
void main() {
  vec4 world = modelMatrix * vec4(position, 1.0);
  vWorld = world.xyz;
  vKind = aKind;
  vRise = aRise;
  gl_Position = projectionMatrix * viewMatrix * world;
}
`;

const BODY_FRAGMENT = `
${FRAGMENT_OUT}
${PRINTER_GLSL}
in vec3 vWorld;
in float vKind;
in float vRise;
void main() {
  vec3 n = normalize(cross(dFdx(vWorld), dFdy(vWorld)));
  vec3 v = normalize(cameraPosition - vWorld);
  if (dot(n, v) < 0.0) n = -n;
  int kind = int(vKind + 0.5);
  float diffuse = max(dot(n, normalize(vec3(-0.5, 0.82, 0.6))), 0.0);
  float back = max(dot(n, normalize(vec3(0.7, 0.2, -0.4))), 0.0);
  float rim = pow(1.0 - max(dot(n, v), 0.0), 3.0);
  vec3 paint = kind == ${SURFACE.light} ? uLight : kind == ${SURFACE.frame} ? uFrame : kind == ${SURFACE.inner} ? uInner : kind == ${SURFACE.plate} ? uPlate : uBody;
  vec3 solid;
  if (kind == ${SURFACE.inner} || kind == ${SURFACE.plate}) {
    vec3 to = uLampPos - vWorld;
    float facing = 0.3 + 0.7 * max(dot(n, normalize(to)), 0.0);
    vec3 warm = uLamp * facing / (1.0 + 2.6 * dot(to, to)) * (1.0 - uMuted);
    solid = paint * (0.2 + 0.42 * diffuse) + paint * warm * 3.2 + 0.13 * warm;
  } else {
    vec3 reflected = reflect(-v, n);
    vec3 room = mix(vec3(0.1, 0.12, 0.5), vec3(0.14, 0.13, 0.22), smoothstep(-0.35, 0.45, reflected.y));
    float bounce = exp(-1.8 * vWorld.y) * (1.0 - 0.6 * max(n.y, 0.0));
    solid = paint * (0.36 + 1.1 * diffuse) + room * uGloss * (0.14 + rim) + ACCENT * (0.04 * back + 0.1 * bounce);
  }
  vec3 ghost = vec3(0.05, 0.042, 0.11) + ACCENT * rim * 0.1;
  vec3 colour = mix(ghost, solid, uSolid);
  float alpha = mix(0.42, 1.0, uSolid);
  if (uMuted > 0.5) colour = vec3(dot(colour, vec3(0.3, 0.59, 0.11)) * 0.46);
  if (kind == ${SURFACE.strip}) {
    colour = mix(gridColour(vRise), uStateTint, max(uTint, uMuted)) * (1.1 + 0.4 * uHover) * (1.0 - 0.8 * uMuted);
    alpha = 1.0;
  } else if (kind == ${SURFACE.screen}) {
    colour = mix(gridColour(vRise), vec3(0.07, 0.075, 0.09), 0.92 * uMuted);
    alpha = 1.0;
  } else if (kind == ${SURFACE.lamp}) {
    colour = mix(colour, uLamp * 1.15 * (1.0 - uMuted), uSolid);
  }
  colour += uStateTint * uHover * 0.06;
  fragColour = vec4(colour * alpha, alpha);
}
`;

export const bodyMaterial = (uniforms: PrinterUniforms) =>
  shaderMaterial({ name: 'workshop-body', vertexShader: BODY_VERTEX, fragmentShader: BODY_FRAGMENT, uniforms, side: THREE.DoubleSide });

// Edges are screen-space ribbons: both ends travel in every vertex (the start
// as `position`), the corner says which end and which side it stands on.
const EDGE_VERTEX = `
${PRINTER_GLSL}
uniform vec2 uViewport;
uniform float uPixelRatio;
uniform float uNear;

in vec3 aEnd;
in vec2 aCorner;
in vec2 aRise;
out vec2 vA;
out vec2 vB;
out float vHalf;
out vec3 vColour;
out float vAlpha;
out float vLift;

vec4 viewOf(vec3 local) {
  vec4 world = modelMatrix * vec4(local, 1.0);
  world.xyz += normalize(cameraPosition - world.xyz) * 0.012;
  return viewMatrix * world;
}

void main() {
  vec4 a = viewOf(position);
  vec4 b = viewOf(aEnd);
  float atEnd = aCorner.x;
  vec4 world = modelMatrix * vec4(atEnd > 0.5 ? aEnd : position, 1.0);
  if (a.z > -uNear && b.z > -uNear) {
    gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
    return;
  }
  if (a.z > -uNear) a = mix(a, b, (-uNear - a.z) / (b.z - a.z));
  if (b.z > -uNear) b = mix(b, a, (-uNear - b.z) / (a.z - b.z));
  vec4 ca = projectionMatrix * a;
  vec4 cb = projectionMatrix * b;
  vec2 device = uViewport * uPixelRatio;
  vec2 sa = (ca.xy / ca.w * 0.5 + 0.5) * device;
  vec2 sb = (cb.xy / cb.w * 0.5 + 0.5) * device;
  float depth = atEnd > 0.5 ? -b.z : -a.z;
  float halfWidth = clamp(18.0 / depth, 1.0, 1.6) * (1.0 + 0.3 * uHover) * 0.5;
  float reach = (halfWidth + 2.4) * uPixelRatio + 1.0;
  vec2 along = sb - sa;
  float len = length(along);
  along = len > 0.0001 ? along / len : vec2(1.0, 0.0);
  vec2 side = vec2(-along.y, along.x);
  vec2 s = (atEnd > 0.5 ? sb + along * reach : sa - along * reach) + side * aCorner.y * reach;
  vec4 clip = atEnd > 0.5 ? cb : ca;
  gl_Position = vec4((s / device * 2.0 - 1.0) * clip.w, clip.z, clip.w);
  vA = sa;
  vB = sb;
  vHalf = halfWidth;
  float rise = atEnd > 0.5 ? aRise.y : aRise.x;
  vLift = world.y / uModelHeight;
  vec3 tinted = uStateTint * (0.86 + 0.28 * rise);
  vColour = mix(gridColour(vLift), tinted, mix(0.4 * uHover, 0.92, max(uTint, uMuted)));
  vAlpha = uAlpha * (1.0 + 0.5 * uHover) * mix(1.0, 0.55, uMuted);
}
`;

const EDGE_FRAGMENT = `
${FRAGMENT_OUT}
${PRINTER_GLSL}
uniform float uPixelRatio;
in vec2 vA;
in vec2 vB;
in float vHalf;
in vec3 vColour;
in float vAlpha;
in float vLift;
void main() {
  vec2 p = gl_FragCoord.xy;
  vec2 ab = vB - vA;
  float t = clamp(dot(p - vA, ab) / max(dot(ab, ab), 0.0001), 0.0, 1.0);
  float d = length(p - vA - ab * t) / uPixelRatio;
  float core = 1.0 - smoothstep(vHalf - 0.5, vHalf + 0.5, d);
  float glow = 0.22 * (1.0 - 0.6 * uSolid) * (1.0 - uMuted) * (1.0 + uHover) * exp(-d * d / 1.44);
  float alpha = vAlpha * max(core, glow);
  if (alpha < 0.002) discard;
  float sweep = fract(0.07 * uTime + uSweep) * 1.6 - 0.3;
  float band = (1.0 - smoothstep(0.0, 0.14, abs(vLift - sweep))) * (1.0 - uMuted);
  vec3 colour = vColour * (1.0 + 0.55 * band);
  fragColour = vec4(colour * alpha, alpha);
}
`;

export const edgeMaterial = (uniforms: PrinterUniforms, view: ViewUniforms) =>
  shaderMaterial({
    name: 'workshop-edge',
    vertexShader: EDGE_VERTEX,
    fragmentShader: EDGE_FRAGMENT,
    uniforms: { ...uniforms, ...view },
    depthWrite: false,
    side: THREE.DoubleSide,
  });

const GLASS_VERTEX = `
out vec3 vWorld;
out vec3 vNormal;
out vec3 vLocal;
void main() {
  vec4 world = modelMatrix * vec4(position, 1.0);
  vWorld = world.xyz;
  vNormal = normalize(mat3(modelMatrix) * normal);
  vLocal = position;
  gl_Position = projectionMatrix * viewMatrix * world;
}
`;

const GLASS_FRAGMENT = `
${FRAGMENT_OUT}
${PRINTER_GLSL}
in vec3 vWorld;
in vec3 vNormal;
in vec3 vLocal;
void main() {
  vec3 n = normalize(vNormal);
  vec3 v = normalize(cameraPosition - vWorld);
  float rim = pow(1.0 - abs(dot(n, v)), 2.2);
  float ghostAlpha = 0.05 + 0.26 * rim;
  vec3 ghost = mix(vec3(0.45, 0.47, 1.0), uStateTint, 0.3 + 0.5 * uHover) * (0.55 + rim);
  vec3 reflected = reflect(-v, n);
  vec3 room = mix(vec3(0.05, 0.06, 0.22), vec3(0.075, 0.065, 0.14), smoothstep(-0.25, 0.35, reflected.y));
  float t = fract((0.72 * vLocal.x + 0.62 * vLocal.y) * 0.8);
  float sheen = smoothstep(0.0, 0.1, t) * smoothstep(0.3, 0.2, t) + 0.6 * smoothstep(0.4, 0.43, t) * smoothstep(0.5, 0.47, t);
  float smokedAlpha = 0.36 + 0.45 * rim;
  vec3 smoked = room * (0.5 + 1.4 * rim) + vec3(0.2, 0.21, 0.32) * sheen;
  float alpha = mix(ghostAlpha, smokedAlpha, uSolid);
  vec3 colour = mix(ghost, smoked, uSolid);
  if (uMuted > 0.5) colour = vec3(dot(colour, vec3(0.3, 0.59, 0.11)) * 0.46);
  float d = distance(vWorld, uLampPos);
  vec3 halo = uLamp * (0.1 * exp(-1.6 * d) + 0.5 * exp(-9.0 * d)) * uSolid * (1.0 - uMuted);
  fragColour = vec4(colour * alpha + halo, alpha);
}
`;

export const glassMaterial = (uniforms: PrinterUniforms) =>
  shaderMaterial({ name: 'workshop-glass', vertexShader: GLASS_VERTEX, fragmentShader: GLASS_FRAGMENT, uniforms, side: THREE.DoubleSide, depthWrite: false });

const GLOW_VERTEX = `
out vec2 vUv;
void main() {
  vUv = uv;
  gl_Position = projectionMatrix * viewMatrix * modelMatrix * vec4(position, 1.0);
}
`;

const GLOW_FRAGMENT = `
${FRAGMENT_OUT}
${PRINTER_GLSL}
in vec2 vUv;
void main() {
  float d = length(vUv - 0.5);
  float alpha = pow(max(1.0 - 2.0 * d, 0.0), 2.4) * (0.1 + 0.16 * uTint + 0.26 * uHover) * (1.0 - uMuted);
  fragColour = vec4(uStateTint * alpha, alpha);
}
`;

export const glowMaterial = (uniforms: PrinterUniforms) =>
  shaderMaterial({ name: 'workshop-glow', vertexShader: GLOW_VERTEX, fragmentShader: GLOW_FRAGMENT, uniforms, depthWrite: false, additive: true });

const HOT_VERTEX = `
uniform float uPixelRatio;
void main() {
  vec4 view = viewMatrix * modelMatrix * vec4(position, 1.0);
  gl_PointSize = uPixelRatio * clamp(90.0 / max(-view.z, 0.0001), 6.0, 26.0);
  gl_Position = projectionMatrix * view;
}
`;

const HOT_FRAGMENT = `
${FRAGMENT_OUT}
${PRINTER_GLSL}
void main() {
  float alpha = pow(max(1.0 - 2.0 * length(gl_PointCoord - 0.5), 0.0), 2.0);
  fragColour = vec4(mix(uStateTint, vec3(1.0), alpha) * alpha, alpha);
}
`;

export const hotMaterial = (uniforms: PrinterUniforms, view: ViewUniforms) =>
  shaderMaterial({ name: 'workshop-hot', vertexShader: HOT_VERTEX, fragmentShader: HOT_FRAGMENT, uniforms: { ...uniforms, ...view }, depthWrite: false, additive: true });

const PART_VERTEX = `
in float aMoment;
out vec3 vWorld;
out vec3 vNormal;
out float vMoment;
out float vHeight;
void main() {
  vec4 world = modelMatrix * vec4(position, 1.0);
  vWorld = world.xyz;
  vNormal = normalize(mat3(modelMatrix) * normal);
  vMoment = aMoment;
  vHeight = position.z;
  gl_Position = projectionMatrix * viewMatrix * world;
}
`;

const PART_FRAGMENT = `
${FRAGMENT_OUT}
${PRINTER_GLSL}
in vec3 vWorld;
in vec3 vNormal;
in float vMoment;
in float vHeight;
void main() {
  if (vMoment > uProgress) discard;
  if (!gl_FrontFacing) {
    fragColour = vec4(mix(vec3(0.17, 0.15, 0.55), uPartColour * 0.35, uPartKnown), 1.0);
    return;
  }
  vec3 n = normalize(vNormal);
  vec3 v = normalize(cameraPosition - vWorld);
  float h = clamp(vHeight / uPartTop, 0.0, 1.0);
  float lines = 0.1 * mod(floor(110.0 * h), 2.0);
  float lit = 0.46 + 0.62 * max(dot(n, normalize(vec3(-0.45, 0.25, 0.85))), 0.0) + lines;
  float rim = pow(1.0 - max(dot(n, v), 0.0), 2.4);
  vec3 palette = mix(vec3(0.16, 0.13, 0.62), vec3(0.36, 0.41, 1.0), h) * lit + vec3(0.56, 0.87, 0.97) * rim * 0.8;
  vec3 colour = mix(palette, uPartColour * lit, uPartKnown);
  float wall = 1.0 - 0.88 * pow(abs(n.y), 3.0);
  float hot = smoothstep(0.03, 0.0, uProgress - vMoment) * wall;
  fragColour = vec4(mix(colour, vec3(1.0, 0.96, 0.88), hot), 1.0);
}
`;

export const partMaterial = (uniforms: PrinterUniforms) =>
  shaderMaterial({ name: 'workshop-part', vertexShader: PART_VERTEX, fragmentShader: PART_FRAGMENT, uniforms, side: THREE.DoubleSide });

/** Uniforms of the floor field, shared by the floor and the marks. */
export interface FieldUniforms {
  [name: string]: THREE.IUniform;
  uField: THREE.IUniform<THREE.Texture>;
  uTime: THREE.IUniform<number>;
  uFlows: THREE.IUniform<THREE.Vector4>;
  uPads: THREE.IUniform<THREE.Vector4[]>;
  uPadCount: THREE.IUniform<number>;
  uBump: THREE.IUniform<THREE.Vector3>;
  uRipples: THREE.IUniform<THREE.Vector4[]>;
}

const BAYER = [0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5].map((v) => (v + 0.5) / 16);

const FLOOR_VERTEX = `
${COMMON_GLSL}
${FIELD_GLSL}
uniform vec2 uViewport;
uniform float uPixelRatio;
uniform float uStep;
uniform mat4 uInverseViewProjection;
out vec4 vColour;
const float BAYER[16] = float[](${BAYER.map(f).join(', ')});

void main() {
  gl_PointSize = uPixelRatio;
  gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
  vColour = vec4(0.0);
  float columns = ceil(uViewport.x / uStep);
  float id = float(gl_VertexID);
  float row = floor(id / columns);
  float column = id - row * columns;
  float x = column * uStep + (mod(row, 2.0) > 0.5 ? uStep * 0.5 : 0.0);
  float y = row * uStep;
  if (x > uViewport.x) return;
  vec2 ndc = vec2(x / uViewport.x * 2.0 - 1.0, 1.0 - y / uViewport.y * 2.0);
  vec4 near = uInverseViewProjection * vec4(ndc, -1.0, 1.0);
  vec4 far4 = uInverseViewProjection * vec4(ndc, 1.0, 1.0);
  vec3 from = near.xyz / near.w;
  vec3 direction = normalize(far4.xyz / far4.w - from);
  if (direction.y >= -0.00001) return;
  vec3 p = from + direction * (-from.y / direction.y);
  float far = farOf(length(p.xz - cameraPosition.xz) / FIELD_SCALE / 2.7);
  float depth = 1.0 - far;
  float fade = depth * (0.55 + 0.45 * depth);
  if (fade <= 0.01) return;
  vec4 field = floorAt(p.xz);
  float hN = clamp((field.x + 0.13) / 0.38, 0.0, 1.0);
  float brightness = (0.26 + 0.84 * hN) * fade + field.y * fade * 1.1;
  if (brightness < BAYER[int(mod(row, 4.0)) * 4 + int(mod(column, 4.0))] * 0.85) return;
  vec4 clip = projectionMatrix * viewMatrix * vec4(p.x, field.x * FIELD_SCALE, p.z, 1.0);
  if (clip.w <= 0.0) return;
  vec2 n = clip.xy / clip.w;
  vec2 screen = vec2((n.x * 0.5 + 0.5) * uViewport.x, (0.5 - n.y * 0.5) * uViewport.y);
  screen.y += n.x * n.x * 34.0 * far * far;
  vec2 device = uViewport * uPixelRatio;
  vec2 snapped = floor(screen * uPixelRatio) + 0.5 * uPixelRatio;
  gl_Position = vec4(snapped.x / device.x * 2.0 - 1.0, 1.0 - snapped.y / device.y * 2.0, clip.z / clip.w, 1.0);
  float k = floor(hN * 63.0) / 63.0;
  vec3 colour = k < 0.5 ? mix(DEEP, MID, 2.0 * k) : mix(MID, HIGH, 2.0 * k - 1.0);
  if (field.z >= 0.0) colour = mix(colour, tintOf(field.z), clamp(1.15 * field.w, 0.0, 0.9));
  float alpha = (min(7.0, floor(8.0 * depth)) + 1.0) / 8.0;
  vColour = vec4(colour * alpha, alpha);
}
`;

const FLOOR_FRAGMENT = `
${FRAGMENT_OUT}
in vec4 vColour;
void main() {
  fragColour = vColour;
}
`;

export interface FloorUniforms extends FieldUniforms, ViewUniforms {
  uStep: THREE.IUniform<number>;
  uInverseViewProjection: THREE.IUniform<THREE.Matrix4>;
}

export const floorMaterial = (uniforms: FloorUniforms) =>
  shaderMaterial({ name: 'workshop-floor', vertexShader: FLOOR_VERTEX, fragmentShader: FLOOR_FRAGMENT, uniforms, depthWrite: false });

const MARK_SIZE = 7;

const MARKS_VERTEX = `
${COMMON_GLSL}
${FIELD_GLSL}
uniform vec2 uViewport;
uniform float uPixelRatio;
out float vAlpha;
void main() {
  vec4 field = floorAt(position.xz);
  vec4 clip = projectionMatrix * viewMatrix * vec4(position.x, field.x * FIELD_SCALE, position.z, 1.0);
  float near = 1.0 - farOf(length(position.xz - cameraPosition.xz) / FIELD_SCALE / 2.7);
  vAlpha = 0.6 * (0.25 + 0.55 * near) * smoothstep(0.0, 1.0, near);
  float size = ${f(MARK_SIZE)} * uPixelRatio;
  gl_PointSize = size;
  if (clip.w <= 0.0) {
    gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
    return;
  }
  vec2 device = uViewport * uPixelRatio;
  // Odd sizes centre on a pixel, even ones on a pixel corner.
  vec2 snapped = floor((clip.xy / clip.w * 0.5 + 0.5) * device) + 0.5 * mod(size, 2.0);
  gl_Position = vec4((snapped / device * 2.0 - 1.0) * clip.w, clip.z, clip.w);
}
`;

const MARKS_FRAGMENT = `
${FRAGMENT_OUT}
in float vAlpha;
void main() {
  vec2 d = abs(gl_PointCoord - 0.5) * ${f(MARK_SIZE)};
  if (min(d.x, d.y) >= 0.55) discard;
  fragColour = vec4(vec3(0.92, 0.92, 0.94) * vAlpha, vAlpha);
}
`;

export const marksMaterial = (uniforms: FieldUniforms & ViewUniforms) =>
  shaderMaterial({ name: 'workshop-marks', vertexShader: MARKS_VERTEX, fragmentShader: MARKS_FRAGMENT, uniforms, depthWrite: false });

// The canvas's rounded corners, cut out of what was drawn: a square of the
// corner's size in each corner (position gives the corner's side, ±1 on each
// axis; uv how far in), clearing colour and alpha outside the arc. The card
// around the canvas clips only to its rectangle: a rounded clip of a composited
// subtree costs the compositor a masked pass over the whole card every frame.
const CORNERS_VERTEX = `
uniform vec2 uViewport;
uniform float uCorner;
void main() {
  vec2 at = step(0.0, position.xy) * uViewport - position.xy * uv * uCorner;
  gl_Position = vec4(at / uViewport * 2.0 - 1.0, 0.0, 1.0);
}
`;

const CORNERS_FRAGMENT = `
${FRAGMENT_OUT}
uniform vec2 uViewport;
uniform float uPixelRatio;
uniform float uCorner;
void main() {
  float radius = uCorner * uPixelRatio;
  vec2 centre = clamp(gl_FragCoord.xy, vec2(radius), uViewport * uPixelRatio - radius);
  float outside = smoothstep(radius - 0.5, radius + 0.5, distance(gl_FragCoord.xy, centre));
  fragColour = vec4(0.0, 0.0, 0.0, outside);
}
`;

export interface CornerUniforms extends ViewUniforms {
  uCorner: THREE.IUniform<number>;
}

/** Keeps what is drawn inside the rounded corners: the destination is scaled by 1 − the share outside the arc. */
export const cornersMaterial = (uniforms: CornerUniforms) =>
  new THREE.ShaderMaterial({
    name: 'workshop-corners',
    glslVersion: THREE.GLSL3,
    vertexShader: CORNERS_VERTEX,
    fragmentShader: CORNERS_FRAGMENT,
    uniforms,
    transparent: true,
    depthTest: false,
    depthWrite: false,
    side: THREE.DoubleSide,
    blending: THREE.CustomBlending,
    blendEquation: THREE.AddEquation,
    blendSrc: THREE.ZeroFactor,
    blendDst: THREE.OneMinusSrcAlphaFactor,
    blendSrcAlpha: THREE.ZeroFactor,
    blendDstAlpha: THREE.OneMinusSrcAlphaFactor,
  });
