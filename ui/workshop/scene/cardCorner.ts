// The workshop card's rounded corners: the page rounds its background and
// vignette by this radius and the renderer cuts the canvas to it. Resting, the
// scene fills the window and has none.
const CARD_CORNER_PX = 32;

/** The corner radius in CSS px. */
export const cardCorner = (resting: boolean) => (resting ? 0 : CARD_CORNER_PX);
