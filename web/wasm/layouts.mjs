// The core's pixel layouts as a module's call numbers them, and their bytes
// per pixel; nothing here needs node, so pages load it too.
export const Layout = Object.freeze({ bgr: 0, rgb: 1, bgrx: 2, rgbx: 3 });

export function channelsOf(layout) {
  return layout === Layout.bgr || layout === Layout.rgb ? 3 : 4;
}
