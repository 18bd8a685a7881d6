// GLSL built at load from the TS tables: number literals that refuse anything
// but finite numbers, the palette, and the floor field that field.ts computes.
import { BUMP, FAR, FIELD_SCALE, FIELD_SIZE, MAX_PADS, MAX_RIPPLES, NOISE_LAYERS, PAD, RIPPLE, STATE_ID } from './field';
import { ACCENT, DEEP, HIGH, MID, STATE_TINTS, type Rgb } from './palette';

/** A GLSL float literal; throws for a non-finite number. */
export function glslFloat(n: number): string {
  if (typeof n !== 'number' || !Number.isFinite(n)) throw new Error(`[workshop] в GLSL годится только конечное число (finite), получено ${n}`);
  const text = String(n);
  return /[.e]/.test(text) ? text : `${text}.0`;
}

export const glslVec3 = (rgb: Rgb | readonly number[]) => `vec3(${rgb.map(glslFloat).join(', ')})`;

const f = glslFloat;

/** Palette constants and small helpers every workshop shader may use. */
export const COMMON_GLSL = `
const vec3 DEEP = ${glslVec3(DEEP)};
const vec3 MID = ${glslVec3(MID)};
const vec3 HIGH = ${glslVec3(HIGH)};
const vec3 ACCENT = ${glslVec3(ACCENT)};
const vec3 STATE_TINTS[${STATE_TINTS.length}] = vec3[](${STATE_TINTS.map(glslVec3).join(', ')});
vec3 gridColour(float r) { return mix(MID, HIGH, clamp(r, 0.0, 1.0)); }
vec3 tintOf(float state) { return STATE_TINTS[int(clamp(state, 0.0, ${f(STATE_TINTS.length - 1)}) + 0.5)]; }
float farOf(float z) { return clamp(log(max(z, 0.001) / ${f(FAR.near)}) / log(${f(FAR.range)}), 0.0, 1.0); }
`;

const [base, swell] = NOISE_LAYERS;
const pw = PAD.printWave;
const ew = PAD.errorWave;

/**
 * The floor field: `floorAt(x, z)` gives (height, glow, state of the strongest
 * pad or −1, its strength), as field.ts's `floorAt` does.
 */
export const FIELD_GLSL = `
uniform highp sampler2D uField;
uniform float uTime;
uniform vec4 uFlows;
uniform vec4 uPads[${MAX_PADS}];
uniform int uPadCount;
uniform vec3 uBump;
uniform vec4 uRipples[${MAX_RIPPLES}];
const float FIELD_SCALE = ${f(FIELD_SCALE)};

float sampleWrapped(vec2 p) {
  vec2 at = p - 0.5;
  vec2 i = floor(at);
  vec2 u = at - i;
  ivec2 a = ivec2(mod(i, ${f(FIELD_SIZE)}));
  ivec2 b = ivec2(mod(i + 1.0, ${f(FIELD_SIZE)}));
  float v00 = texelFetch(uField, ivec2(a.x, a.y), 0).r;
  float v10 = texelFetch(uField, ivec2(b.x, a.y), 0).r;
  float v01 = texelFetch(uField, ivec2(a.x, b.y), 0).r;
  float v11 = texelFetch(uField, ivec2(b.x, b.y), 0).r;
  return mix(mix(v00, v10, u.x), mix(v01, v11, u.x), u.y);
}

float baseHeight(vec2 q) {
  return (sampleWrapped(${f(base.k)} * q + uFlows.xy) - 0.5) * ${f(base.weight)}
       + (sampleWrapped(${f(swell.k)} * q + uFlows.zw) - 0.5) * ${f(swell.weight)};
}

vec4 floorAt(vec2 w) {
  float t = uTime;
  float evenness = 1.0;
  float waves = 0.0;
  float glow = 0.0;
  float tintState = -1.0;
  float tintStrength = 0.0;
  for (int k = 0; k < ${MAX_PADS}; k++) {
    if (k >= uPadCount) break;
    vec4 pad = uPads[k];
    float d = length(w - pad.xy);
    evenness *= smoothstep(${f(PAD.flatFrom)}, ${f(PAD.flatTo)}, d);
    float a = exp(${f(-PAD.lightFall)} * d) * (${f(PAD.lightBase)} + ${f(PAD.lightHover)} * pad.w);
    int state = int(pad.z + 0.5);
    if (state == ${STATE_ID.printing}) {
      waves += ${f(pw.amplitude)} * sin(${f(pw.k)} * d - ${f(pw.speed)} * t) * exp(${f(-pw.fall)} * d) * smoothstep(${f(pw.from)}, ${f(pw.to)}, d);
    } else if (state == ${STATE_ID.awaiting}) {
      a *= ${f(PAD.awaitBreath.base)} + ${f(PAD.awaitBreath.swing)} * sin(${f(PAD.awaitBreath.speed)} * t);
    } else if (state == ${STATE_ID.error}) {
      waves += ${f(ew.amplitude)} * sin(${f(ew.k)} * d - ${f(ew.speed)} * t) * exp(${f(-ew.fall)} * d) * smoothstep(${f(ew.from)}, ${f(ew.to)}, d);
      a *= ${f(PAD.errorPulse.base)} + ${f(PAD.errorPulse.swing)} * sin(${f(PAD.errorPulse.speed)} * t + ${f(PAD.errorPulse.k)} * d);
    } else if (state == ${STATE_ID.idle} || state == ${STATE_ID.muted}) {
      a *= ${f(PAD.quiet.base)} + ${f(PAD.quiet.hover)} * pad.w;
    }
    if (a > tintStrength) {
      tintStrength = a;
      tintState = pad.z;
    }
    glow += ${f(PAD.glowShare)} * a;
  }
  vec2 q = w / FIELD_SCALE;
  float height = baseHeight(q) * evenness + waves;
  if (uBump.z > ${f(BUMP.min)}) {
    vec2 e = q - uBump.xy / FIELD_SCALE;
    height += uBump.z * ${f(BUMP.height)} * exp(-(e.x * e.x + ${f(BUMP.zStretch)} * e.y * e.y) / ${f(BUMP.width)});
  }
  for (int k = 0; k < ${MAX_RIPPLES}; k++) {
    vec4 ripple = uRipples[k];
    float age = t - ripple.z;
    if (ripple.w <= 0.0 || age < 0.0 || age > ${f(RIPPLE.life)}) continue;
    float d = length(q - ripple.xy / FIELD_SCALE);
    if (d >= ${f(RIPPLE.speed)} * age + ${f(RIPPLE.lead)}) continue;
    height += ${f(RIPPLE.height)} * ripple.w * sin(${f(RIPPLE.k)} * d - ${f(RIPPLE.pace)} * age) * exp(${f(-RIPPLE.fade)} * age) * exp(${f(-RIPPLE.fall)} * d);
  }
  return vec4(height, glow, tintState, tintStrength);
}
`;
