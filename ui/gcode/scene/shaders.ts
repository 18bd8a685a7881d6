// Shaders of the toolpath: every bead is one instance of a swept cross-section,
// placed and hidden on the graphics processor from per-segment attributes and
// a few uniforms (layer range, hidden tool slots, printed split).
import { Float32BufferAttribute, GLSL3, InstancedBufferGeometry, ShaderMaterial, type IUniform } from 'three';

const STEPS = 8;

/**
 * The bead template: x runs 0…1 along the segment, y across it (× width),
 * z from -1 (bottom) to 0 (top, × height). Normals hold (along, across, up)
 * before the bead's width and height stretch them.
 */
export function beadTemplate(): InstancedBufferGeometry {
  // Profile: bottom corners, right side up to half height, half ellipse over the top, left side down.
  const ring: { y: number; z: number; ny: number; nz: number }[] = [];
  const edge = (a: [number, number], b: [number, number], normal: [number, number]) => {
    ring.push({ y: a[0], z: a[1], ny: normal[0], nz: normal[1] }, { y: b[0], z: b[1], ny: normal[0], nz: normal[1] });
  };
  edge([-0.5, -1], [0.5, -1], [0, -1]);
  edge([0.5, -1], [0.5, -0.5], [1, 0]);
  for (let k = 0; k < STEPS; k++) {
    const [a, b] = [(k / STEPS) * Math.PI, ((k + 1) / STEPS) * Math.PI];
    ring.push({ y: 0.5 * Math.cos(a), z: -0.5 + 0.5 * Math.sin(a), ny: Math.cos(a), nz: Math.sin(a) });
    ring.push({ y: 0.5 * Math.cos(b), z: -0.5 + 0.5 * Math.sin(b), ny: Math.cos(b), nz: Math.sin(b) });
  }
  edge([-0.5, -0.5], [-0.5, -1], [-1, 0]);

  const position: number[] = [];
  const normal: number[] = [];
  const index: number[] = [];
  for (let e = 0; e < ring.length; e += 2) {
    const base = position.length / 3;
    for (const t of [0, 1])
      for (const p of [ring[e], ring[e + 1]]) {
        position.push(t, p.y, p.z);
        normal.push(0, p.ny, p.nz);
      }
    index.push(base, base + 2, base + 1, base + 1, base + 2, base + 3);
  }
  // Flat end caps as fans over the profile's corners.
  const corners = ring.filter((_, i) => i % 2 === 0);
  for (const [t, along] of [
    [0, -1],
    [1, 1],
  ]) {
    const base = position.length / 3;
    for (const p of corners) {
      position.push(t, p.y, p.z);
      normal.push(along, 0, 0);
    }
    for (let i = 1; i < corners.length - 1; i++) index.push(base, base + i, base + i + 1);
  }
  const geometry = new InstancedBufferGeometry();
  geometry.setAttribute('position', new Float32BufferAttribute(position, 3));
  geometry.setAttribute('normal', new Float32BufferAttribute(normal, 3));
  geometry.setIndex(index);
  return geometry;
}

export interface SplitUniforms {
  [name: string]: IUniform;
  uLayerMin: IUniform<number>;
  uLayerMax: IUniform<number>;
  uHidden: IUniform<number>;
  uLimit: IUniform<number>;
  uActiveLayer: IUniform<number>;
  uBrightness: IUniform<number>;
  uAmbient: IUniform<number>;
  uWidth: IUniform<number>;
}

export const FAR = 1e30;

/** The uniforms every toolpath pass shares, so one write reaches all of them. */
export function splitUniforms(width: number): SplitUniforms {
  return {
    uLayerMin: { value: -FAR },
    uLayerMax: { value: FAR },
    uHidden: { value: 0 },
    uLimit: { value: FAR },
    uActiveLayer: { value: -FAR },
    uBrightness: { value: 1 },
    uAmbient: { value: 0.52 },
    uWidth: { value: width },
  };
}

const SHOWN = /* glsl */ `
uniform float uLayerMin;
uniform float uLayerMax;
uniform int uHidden;
uniform float uLimit;
in float aLayer;
in float aOrder;
in float aTool;
bool shown() {
  return aLayer >= uLayerMin && aLayer <= uLayerMax && ((uHidden >> int(aTool + 0.5)) & 1) == 0;
}
`;

const BEAD_VERTEX = /* glsl */ `
${SHOWN}
uniform float uWidth;
uniform float uActiveLayer;
uniform float uGhost;
in vec3 aStart;
in vec3 aEnd;
in vec3 aColor;
in float aHeight;
out vec3 vColor;
out vec3 vNormal;
out vec3 vView;
out float vActive;
void main() {
  bool printed = aOrder <= uLimit;
  if (!shown() || printed == (uGhost > 0.5)) {
    gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
    return;
  }
  vec3 d = aEnd - aStart;
  float len = length(d);
  vec3 axis = len > 1e-6 ? d / len : vec3(1.0, 0.0, 0.0);
  vec3 side = cross(axis, vec3(0.0, 0.0, 1.0));
  side = length(side) > 1e-4 ? normalize(side) : vec3(0.0, 1.0, 0.0);
  vec3 lift = cross(side, axis);
  vec3 local = mix(aStart, aEnd, position.x) + side * (position.y * uWidth) + lift * (position.z * aHeight);
  vec3 n = axis * normal.x + side * (normal.y * aHeight) + lift * (normal.z * uWidth);
  vec4 world = modelMatrix * vec4(local, 1.0);
  vNormal = normalize(mat3(modelMatrix) * n);
  vView = cameraPosition - world.xyz;
  vColor = aColor;
  vActive = abs(aLayer - uActiveLayer) < 0.5 ? 1.3 : 1.0;
  gl_Position = projectionMatrix * viewMatrix * world;
}
`;

const SOLID_FRAGMENT = /* glsl */ `
out highp vec4 fragColor;
uniform float uBrightness;
uniform float uAmbient;
in vec3 vColor;
in vec3 vNormal;
in vec3 vView;
in float vActive;
const vec3 KEY = normalize(vec3(0.45, 0.8, 0.4));
const vec3 FILL = normalize(vec3(-0.6, 0.35, -0.25));
const vec3 BACK = normalize(vec3(0.2, 0.3, -0.9));
void main() {
  vec3 n = normalize(vNormal);
  vec3 v = normalize(vView);
  if (dot(n, v) < 0.0) n = -n;
  float light = uAmbient + 0.62 * max(dot(n, KEY), 0.0) + 0.32 * max(dot(n, FILL), 0.0) + 0.16 * max(dot(n, BACK), 0.0);
  float rim = 0.16 * pow(1.0 - max(dot(n, v), 0.0), 3.0);
  float specular = 0.16 * pow(max(dot(n, normalize(KEY + v)), 0.0), 32.0);
  vec3 colour = vColor * light * vActive + vec3(rim + specular);
  fragColor = vec4(colour * uBrightness, 1.0);
}
`;

const GHOST_FRAGMENT = /* glsl */ `
out highp vec4 fragColor;
in vec3 vColor;
in vec3 vNormal;
in vec3 vView;
in float vActive;
void main() {
  float facing = abs(dot(normalize(vNormal), normalize(vView)));
  fragColor = vec4(0.557, 0.875, 0.973, 0.055 + 0.08 * pow(1.0 - facing, 3.0));
}
`;

const TRAVEL_VERTEX = /* glsl */ `
${SHOWN}
void main() {
  if (!shown() || aOrder > uLimit) {
    gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
    return;
  }
  gl_Position = projectionMatrix * modelViewMatrix * vec4(position, 1.0);
}
`;

const TRAVEL_FRAGMENT = /* glsl */ `
out highp vec4 fragColor;
void main() {
  fragColor = vec4(0.3, 0.5, 1.0, 0.32);
}
`;

export function beadMaterial(uniforms: SplitUniforms, ghost: boolean): ShaderMaterial {
  return new ShaderMaterial({
    glslVersion: GLSL3,
    uniforms: { ...uniforms, uGhost: { value: ghost ? 1 : 0 } },
    vertexShader: BEAD_VERTEX,
    fragmentShader: ghost ? GHOST_FRAGMENT : SOLID_FRAGMENT,
    transparent: ghost,
    depthWrite: !ghost,
  });
}

export function travelMaterial(uniforms: SplitUniforms): ShaderMaterial {
  return new ShaderMaterial({ glslVersion: GLSL3, uniforms, vertexShader: TRAVEL_VERTEX, fragmentShader: TRAVEL_FRAGMENT, transparent: true, depthWrite: false });
}
