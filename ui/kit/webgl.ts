// Whether this web view draws WebGL2; asked once, the test context released at once.
let answer: boolean | undefined;

export function hasWebGL2(): boolean {
  if (answer === undefined) {
    try {
      const context = document.createElement('canvas').getContext('webgl2');
      context?.getExtension('WEBGL_lose_context')?.loseContext();
      answer = !!context;
    } catch {
      answer = false;
    }
  }
  return answer;
}
