// The rack's shader materials: the frame lit like a printer body, its edges
// and the spool rings as screen-space ribbons, the glow square and the three
// spool surfaces drawn from one instanced record per spool.
import * as THREE from 'three';
import { SPOOL_FILL_COLOURS } from '../../services/printers/spoolLook';
import { COMMON_GLSL, glslVec3 } from '../scene/glsl';
import { rgbOf, SHAPE_PAINTS } from '../scene/palette';
import { themeColour } from '../../styles/palette';

export interface RackUniforms {
  [name: string]: THREE.IUniform;
  uTime: THREE.IUniform<number>;
  uResolution: THREE.IUniform<THREE.Vector2>;
  uPixelRatio: THREE.IUniform<number>;
  uRackHeight: THREE.IUniform<number>;
  uHover: THREE.IUniform<number>;
  uSolid: THREE.IUniform<number>;
  uPaint: THREE.IUniform<THREE.Color>;
  uGloss: THREE.IUniform<number>;
}

export function rackUniforms(height: number): RackUniforms {
  return {
    uTime: { value: 0 },
    uResolution: { value: new THREE.Vector2(1, 1) },
    uPixelRatio: { value: 1 },
    uRackHeight: { value: height },
    uHover: { value: 0 },
    uSolid: { value: 1 },
    // The frame takes the open printer's frame paint and gloss.
    uPaint: { value: new THREE.Color(...SHAPE_PAINTS.open.frame) },
    uGloss: { value: SHAPE_PAINTS.open.gloss },
  };
}

const vec3Of = (hex: string) => glslVec3(rgbOf(hex)!);

const GAUGE = themeColour('accent-blue');
const LOW = themeColour('accent-amber');

const PALETTE = /* glsl */ `
${COMMON_GLSL}
const vec3 AMBER = ${vec3Of(LOW)};
const vec3 GAUGE = ${vec3Of(GAUGE)};
// A winding of unknown colour: the miniature palette by height.
vec3 unknownFilament(float h) { return mix(${vec3Of(SPOOL_FILL_COLOURS.low)}, ${vec3Of(SPOOL_FILL_COLOURS.high)}, h); }
`;

const RIBBON_VERTEX = /* glsl */ `
uniform vec2 uResolution;
uniform float uPixelRatio;
varying vec2 vA;
varying vec2 vB;
varying float vHalf;
vec4 ribbon(vec3 worldA, vec3 worldB, vec2 corner, float widthScale) {
  vec4 va = viewMatrix * vec4(worldA, 1.0);
  vec4 vb = viewMatrix * vec4(worldB, 1.0);
  va.xyz += normalize(-va.xyz) * 0.012;
  vb.xyz += normalize(-vb.xyz) * 0.012;
  va.z = min(va.z, -0.1001);
  vb.z = min(vb.z, -0.1001);
  vec4 ca = projectionMatrix * va;
  vec4 cb = projectionMatrix * vb;
  vec2 sa = (ca.xy / ca.w * 0.5 + 0.5) * uResolution;
  vec2 sb = (cb.xy / cb.w * 0.5 + 0.5) * uResolution;
  float depth = -mix(va.z, vb.z, corner.x);
  float hw = clamp(18.0 / depth, 1.0, 1.6) * widthScale * 0.5 * uPixelRatio;
  vec2 dir = sb - sa;
  float len = length(dir);
  dir = len > 0.0001 ? dir / len : vec2(1.0, 0.0);
  vec2 nrm = vec2(-dir.y, dir.x);
  float reach = hw + 2.4 * uPixelRatio + 1.0;
  vec2 s = mix(sa, sb, corner.x) + (nrm * corner.y + dir * (corner.x * 2.0 - 1.0)) * reach;
  vA = sa;
  vB = sb;
  vHalf = hw;
  vec4 c = mix(ca, cb, corner.x);
  return vec4((s / uResolution * 2.0 - 1.0) * c.w, c.z, c.w);
}
`;

const RIBBON_FRAGMENT = /* glsl */ `
uniform float uPixelRatio;
varying vec2 vA;
varying vec2 vB;
varying float vHalf;
float ribbonAlpha(float hover, float glowScale) {
  vec2 p = gl_FragCoord.xy;
  vec2 ab = vB - vA;
  float t = clamp(dot(p - vA, ab) / max(dot(ab, ab), 0.000001), 0.0, 1.0);
  float d = length(p - vA - ab * t) / uPixelRatio;
  float hw = vHalf / uPixelRatio;
  float core = 1.0 - smoothstep(hw - 0.5, hw + 0.5, d);
  float glow = glowScale * (1.0 + hover) * exp(-d * d / 1.44);
  return max(core, glow);
}
`;

const SPOOL_VERTEX = /* glsl */ `
// One spool record in four attributes: position and winding; size, spin, alpha and red;
// green, blue, whether the colour is known and low; hover and yaw.
attribute vec4 iRecordA;
attribute vec4 iRecordB;
attribute vec4 iRecordC;
attribute vec2 iRecordD;
#define iPosition iRecordA.xyz
#define iWinding iRecordA.w
#define iSize iRecordB.x
#define iSpin iRecordB.y
#define iAlpha iRecordB.z
#define iColour vec3(iRecordB.w, iRecordC.xy)
#define iHasColour iRecordC.z
#define iLow iRecordC.w
#define iHover iRecordD.x
#define iYaw iRecordD.y
// Each spool breathes on its own phase.
float spoolPhase() { return fract(sin(dot(iPosition, vec3(12.9898, 78.233, 37.719))) * 43758.5453) * 6.2831853; }
// The spool's width across its radius.
const float WIDTH = 0.65;
vec3 spoolTurn(vec3 q) {
  float c = cos(iYaw);
  float s = sin(iYaw);
  return vec3(c * q.x + s * q.z, q.y, -s * q.x + c * q.z);
}
vec3 spoolSpin(vec3 p) {
  float c = cos(iSpin);
  float s = sin(iSpin);
  return vec3(c * p.x - s * p.y, s * p.x + c * p.y, p.z);
}
vec3 spoolWorld(vec3 p) {
  vec3 q = spoolSpin(vec3(p.xy, p.z * WIDTH)) * iSize;
  return (modelMatrix * vec4(spoolTurn(q) + iPosition, 1.0)).xyz;
}
vec3 spoolNormal(vec3 n) {
  return normalize(mat3(modelMatrix) * spoolTurn(spoolSpin(n)));
}
`;

const LIGHT = /* glsl */ `
float diffuseOf(vec3 n) { return max(dot(n, normalize(vec3(-0.5, 0.82, 0.6))), 0.0); }
`;

function material(name: string, uniforms: RackUniforms, vertexShader: string, fragmentShader: string, options: Partial<THREE.ShaderMaterialParameters> = {}) {
  const m = new THREE.ShaderMaterial({
    name,
    uniforms,
    vertexShader,
    fragmentShader,
    transparent: true,
    premultipliedAlpha: true,
    blending: THREE.CustomBlending,
    blendSrc: THREE.OneFactor,
    blendDst: THREE.OneMinusSrcAlphaFactor,
    ...options,
  });
  return m;
}

export function frameMaterial(uniforms: RackUniforms) {
  return material(
    'rack-frame',
    uniforms,
    /* glsl */ `
varying vec3 vWorld;
void main() {
  vec4 world = modelMatrix * vec4(position, 1.0);
  vWorld = world.xyz;
  gl_Position = projectionMatrix * viewMatrix * world;
}`,
    /* glsl */ `
uniform float uSolid;
uniform float uHover;
uniform vec3 uPaint;
uniform float uGloss;
${PALETTE}
${LIGHT}
varying vec3 vWorld;
void main() {
  vec3 n = normalize(cross(dFdx(vWorld), dFdy(vWorld)));
  vec3 v = normalize(cameraPosition - vWorld);
  if (dot(n, v) < 0.0) n = -n;
  float diffuse = diffuseOf(n);
  float back = max(dot(n, normalize(vec3(0.7, 0.2, -0.4))), 0.0);
  float rim = pow(1.0 - max(dot(n, v), 0.0), 3.0);
  vec3 r = reflect(-v, n);
  vec3 room = mix(vec3(0.1, 0.12, 0.5), vec3(0.14, 0.13, 0.22), smoothstep(-0.35, 0.45, r.y));
  float bounce = exp(-1.8 * vWorld.y) * (1.0 - 0.6 * max(n.y, 0.0));
  vec3 solid = uPaint * (0.36 + 1.1 * diffuse) + room * uGloss * (0.14 + rim) + ACCENT * (0.04 * back + 0.1 * bounce);
  vec3 ghost = vec3(0.05, 0.042, 0.11) + ACCENT * rim * 0.1;
  vec3 colour = mix(ghost, solid, uSolid) + HIGH * uHover * 0.06;
  float alpha = mix(0.42, 1.0, uSolid);
  gl_FragColor = vec4(colour * alpha, alpha);
}`,
  );
}

export function frameEdgeMaterial(uniforms: RackUniforms) {
  return material(
    'rack-frame-edge',
    uniforms,
    /* glsl */ `
uniform float uRackHeight;
attribute vec3 aStart;
attribute vec3 aEnd;
attribute vec2 aCorner;
varying float vLift;
${RIBBON_VERTEX}
void main() {
  vec3 a = (modelMatrix * vec4(aStart, 1.0)).xyz;
  vec3 b = (modelMatrix * vec4(aEnd, 1.0)).xyz;
  vLift = mix(a.y, b.y, aCorner.x) / uRackHeight;
  gl_Position = ribbon(a, b, aCorner, 1.0);
}`,
    /* glsl */ `
uniform float uTime;
uniform float uHover;
uniform float uSolid;
${PALETTE}
${RIBBON_FRAGMENT}
varying float vLift;
void main() {
  float sweep = fract(0.07 * uTime + 0.37) * 1.6 - 0.3;
  float band = 1.0 - smoothstep(0.0, 0.14, abs(vLift - sweep));
  vec3 colour = gridColour(vLift) * (1.0 + 0.55 * band);
  float alpha = mix(1.0, 0.42, uSolid) * (1.0 + 0.5 * uHover) * ribbonAlpha(uHover, 0.22 * (1.0 - 0.6 * uSolid));
  alpha = min(alpha, 1.0);
  if (alpha < 0.002) discard;
  gl_FragColor = vec4(colour * alpha, alpha);
}`,
    { depthWrite: false },
  );
}

export function glowMaterial(uniforms: RackUniforms) {
  return material(
    'rack-glow',
    uniforms,
    /* glsl */ `
varying vec2 vUv;
void main() {
  vUv = uv;
  gl_Position = projectionMatrix * modelViewMatrix * vec4(position, 1.0);
}`,
    /* glsl */ `
uniform float uHover;
${PALETTE}
varying vec2 vUv;
void main() {
  float d = min(length(vUv - 0.5), 0.5);
  float a = pow(1.0 - 2.0 * d, 2.4) * (0.07 + 0.1 * uHover);
  gl_FragColor = vec4(HIGH * a, a);
}`,
    { depthWrite: false, blendDst: THREE.OneFactor },
  );
}

export function spoolSolidMaterial(uniforms: RackUniforms) {
  return material(
    'rack-spool-solid',
    uniforms,
    /* glsl */ `
attribute float aWinding;
${SPOOL_VERTEX}
varying vec3 vWorld;
varying vec3 vNormal;
varying float vHeight;
varying float vAxial;
varying float vIsWinding;
varying vec3 vColour;
varying float vHasColour;
varying float vAlpha;
void main() {
  float radius = aWinding > 0.5 ? iWinding : 0.42;
  vec3 p = vec3(position.xy * radius, position.z);
  vWorld = spoolWorld(p);
  vNormal = spoolNormal(normal);
  vHeight = position.y * radius * 0.5 + 0.5;
  vAxial = position.z * WIDTH * iSize;
  vIsWinding = aWinding;
  vColour = iColour;
  vHasColour = iHasColour;
  vAlpha = iAlpha;
  gl_Position = projectionMatrix * viewMatrix * vec4(vWorld, 1.0);
}`,
    /* glsl */ `
${PALETTE}
${LIGHT}
varying vec3 vWorld;
varying vec3 vNormal;
varying float vHeight;
varying float vAxial;
varying float vIsWinding;
varying vec3 vColour;
varying float vHasColour;
varying float vAlpha;
void main() {
  vec3 n = normalize(vNormal);
  vec3 v = normalize(cameraPosition - vWorld);
  if (dot(n, v) < 0.0) n = -n;
  float diffuse = diffuseOf(n);
  float rim = pow(1.0 - max(dot(n, v), 0.0), 2.0);
  vec3 colour;
  if (vIsWinding > 0.5) {
    vec3 base = vHasColour > 0.5 ? vColour : unknownFilament(vHeight);
    float turns = 1.0 + 0.08 * sin(vAxial * 420.0 * 6.2831853);
    vec3 l = normalize(vec3(-0.5, 0.82, 0.6));
    float glint = pow(max(dot(reflect(-l, n), v), 0.0), 24.0) * 0.35;
    float luma = dot(base, vec3(0.3, 0.59, 0.11));
    colour = base * turns * (0.4 + 0.9 * diffuse) + glint + vec3(0.7, 0.75, 0.9) * rim * (0.15 + 0.5 * (1.0 - smoothstep(0.0, 0.35, luma)));
  } else {
    colour = vec3(0.05, 0.055, 0.1) * (0.6 + diffuse) + vec3(0.3, 0.33, 0.6) * rim * 0.3;
  }
  gl_FragColor = vec4(colour * vAlpha, vAlpha);
}`,
  );
}

export function spoolCheekMaterial(uniforms: RackUniforms) {
  return material(
    'rack-spool-cheeks',
    uniforms,
    /* glsl */ `
attribute float aNear;
${SPOOL_VERTEX}
varying vec2 vLocal;
varying vec3 vWorld;
varying vec3 vNormal;
varying float vNear;
varying float vFill;
varying float vLow;
varying float vAlpha;
varying float vPhase;
void main() {
  vLocal = position.xy;
  vWorld = spoolWorld(position);
  vNormal = spoolNormal(normal);
  vNear = aNear;
  float w = iWinding / 0.9;
  vFill = clamp((w * w - 0.1764) / (1.0 - 0.1764), 0.0, 1.0);
  vLow = iLow;
  vAlpha = iAlpha;
  vPhase = spoolPhase();
  gl_Position = projectionMatrix * viewMatrix * vec4(vWorld, 1.0);
}`,
    /* glsl */ `
uniform float uTime;
${PALETTE}
${LIGHT}
varying vec2 vLocal;
varying vec3 vWorld;
varying vec3 vNormal;
varying float vNear;
varying float vFill;
varying float vLow;
varying float vAlpha;
varying float vPhase;
void main() {
  float r = length(vLocal);
  float angle = atan(vLocal.y, vLocal.x);
  float sector = 6.2831853 / 5.0;
  float da = angle - sector * floor(angle / sector + 0.5);
  float u = (r - 0.62) / 0.16;
  float w = da * r / 0.17;
  float shape = u * u * u * u + w * w * w * w;
  if (shape < 1.0) discard;
  vec3 n = normalize(vNormal);
  vec3 v = normalize(cameraPosition - vWorld);
  if (dot(n, v) < 0.0) n = -n;
  float cutRim = 1.0 - smoothstep(1.0, 1.9, shape);
  float lip = smoothstep(0.92, 0.985, r);
  vec3 colour = vec3(0.11, 0.115, 0.21) * (0.6 + diffuseOf(n)) + vec3(0.45, 0.5, 0.8) * (0.45 * cutRim + 0.5 * lip);
  float alpha = 0.86;
  float breathe = 0.5 + 0.5 * sin(1.5 * uTime + vPhase);
  colour = mix(colour, AMBER * (0.4 + 0.6 * breathe), vLow * lip * 0.8);
  if (vNear > 0.5 && abs(r - 0.948) < 0.02) {
    float share = fract(atan(vLocal.x, vLocal.y) / 6.2831853 + 1.0);
    if (vFill >= 0.9995 || share <= vFill) {
      colour = vLow > 0.5 ? AMBER : GAUGE;
      alpha = 1.0;
    }
  }
  alpha *= vAlpha;
  gl_FragColor = vec4(colour * alpha, alpha);
}`,
  );
}

export function spoolRingMaterial(uniforms: RackUniforms) {
  return material(
    'rack-spool-rings',
    uniforms,
    /* glsl */ `
uniform float uRackHeight;
attribute vec3 aStart;
attribute vec3 aEnd;
attribute vec2 aCorner;
attribute float aRim;
${PALETTE}
${SPOOL_VERTEX}
${RIBBON_VERTEX}
varying vec3 vColour;
varying float vAlpha;
varying float vRim;
varying float vLift;
varying float vLow;
varying float vHover;
varying float vPhase;
void main() {
  float radius = aRim > 0.5 ? 1.0 : iWinding * 1.004;
  vec3 a = spoolWorld(vec3(aStart.xy * radius, aStart.z));
  vec3 b = spoolWorld(vec3(aEnd.xy * radius, aEnd.z));
  vColour = iHasColour > 0.5 ? iColour : unknownFilament(aStart.y * radius * 0.5 + 0.5);
  vAlpha = iAlpha;
  vRim = aRim;
  vLift = a.y / uRackHeight;
  vLow = iLow;
  vHover = iHover;
  vPhase = spoolPhase();
  gl_Position = ribbon(a, b, aCorner, 0.8);
}`,
    /* glsl */ `
uniform float uTime;
${PALETTE}
${RIBBON_FRAGMENT}
varying vec3 vColour;
varying float vAlpha;
varying float vRim;
varying float vLift;
varying float vLow;
varying float vHover;
varying float vPhase;
void main() {
  float breathe = 0.5 + 0.5 * sin(1.5 * uTime + vPhase);
  vec3 rim = vLow > 0.5 ? AMBER * (0.5 + 0.5 * breathe) : gridColour(vLift);
  vec3 colour = vRim > 0.5 ? rim : vColour;
  float alpha = min(1.0, vAlpha * (0.75 + 0.25 * vHover) * ribbonAlpha(vHover, 0.12));
  if (alpha < 0.002) discard;
  gl_FragColor = vec4(colour * alpha, alpha);
}`,
    { depthWrite: false },
  );
}
