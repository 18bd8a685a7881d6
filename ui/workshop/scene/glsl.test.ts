import { describe, expect, test } from 'vitest';
import { COMMON_GLSL, FIELD_GLSL, glslFloat, glslVec3 } from './glsl';

describe('GLSL constants', () => {
  test.each([
    [1, '1.0'],
    [-6, '-6.0'],
    [0.15, '0.15'],
    [1e-7, '1e-7'],
    [2.5e21, '2.5e+21'],
  ])('%f becomes %s', (n, text) => {
    expect(glslFloat(n)).toBe(text);
  });

  test.each([NaN, Infinity, -Infinity])('%f throws', (n) => {
    expect(() => glslFloat(n)).toThrow(`[workshop] в GLSL годится только конечное число (finite), получено ${n}`);
    expect(() => glslVec3([0, n, 1])).toThrow('(finite)');
  });

  test('the generated chunks carry only finite literals', () => {
    for (const chunk of [COMMON_GLSL, FIELD_GLSL]) expect(chunk).not.toMatch(/NaN|Infinity|undefined/);
    expect(COMMON_GLSL).toContain('const vec3 MID = vec3(0.357, 0.365, 1.0);');
  });
});
