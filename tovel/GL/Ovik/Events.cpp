/*
 * Drains the X11 event queue into the shared input and window records and passes the changes on to
 * the program's callbacks. pollEvents sets the reference point for pointer movement, feeds each
 * event that the input method does not take to dispatchEvent, and only after the queue is empty
 * recentres a hidden pointer and acts on a close request. A key event takes two paths, one to a
 * key code and one to characters, so a key without a code can still produce text. Focus and unmap
 * events lead to activate and deactivate, which give up and take back the pointer grab and the
 * desktop mode. Key, button, wheel, cursor and size records are written before their callback
 * runs, so a callback that reads them directly sees the new value.
 */
#include "KeyTable.h"
#include "State.h"

#include <X11/keysym.h>

namespace tovel::GL::Ovik {

using detail::state;

namespace {

// With sticky on, a key or button pressed and let go between two direct reads still shows as
// STATE_STICKY, so the short press is not lost.
unsigned char releasedState(bool sticky) {
  return sticky ? STATE_STICKY : STATE_RELEASED;
}

// The callers pass only codes they found in STATE_PRESSED, so the callback hears one release for a
// press.
void releaseKey(int code) {
  state.input.keys[code] = releasedState(state.input.stickyKeys);
  if (state.window.callbacks.key)
    state.window.callbacks.key(code, RELEASE);
}

// Keypad keys are told apart by their second KeySym (the digits and the
// decimal point, whatever Num Lock says); every other key by its first,
// unshifted one, so that "a" and "A" are the same key.
int translateKey(XKeyEvent& event) {
  KeySym keypad = XLookupKeysym(&event, 1);
  if (IsKeypadKey(keypad)) {
    int code = translateKeySym(keypad);
    // A keypad KeySym that has no native code falls through to the key's first KeySym.
    if (code >= 0)
      return code;
  }
  return translateKeySym(XLookupKeysym(&event, 0));
}

// Decodes UTF-8 into code points; malformed bytes are skipped.
int decodeUtf8(const char* text, int length, unsigned* out, int capacity) {
  int count = 0;
  for (int i = 0; i < length && count < capacity;) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte's top bits give the number of bytes that follow: 110 means 1, 1110 means 2,
    // 11110 means 3. A stray continuation byte gives -1.
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0 || i + extra >= length) {
      ++i;
      continue;
    }
    // The mask keeps the lead byte's payload: 5, 4 or 3 bits for 1, 2 or 3 further bytes. For C3
    // A9, C3 leaves 3, and 3 * 64 + 0x29 gives 233.
    unsigned value = extra == 0 ? c : c & (0x3F >> extra);
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      value = (value << 6) | (next & 0x3F);
    }
    // After a broken sequence only its lead byte is skipped, so a valid character starting at the
    // next byte is still found.
    i += ok ? extra + 1 : 1;
    if (ok)
      out[count++] = value;
  }
  return count;
}

// Up to 10 characters the key produces: through the input method on a
// press when there is one, otherwise through the plain Latin-1 lookup.
int lookUpCharacters(XKeyEvent& event, unsigned* characters) {
  const int capacity = 10;
  char buffer[64];
  KeySym keySym;
  // Xutf8LookupString is defined for key presses only, so releases take the Latin-1 path even when
  // an input context exists.
  if (event.type == KeyPress && state.window.inputContext) {
    Status status;
    int length = Xutf8LookupString(state.window.inputContext, &event, buffer,
                                   int(sizeof buffer), &keySym, &status);
    // With any other status the buffer holds no text: nothing was composed yet, only a KeySym
    // came, or the text did not fit.
    if (status != XLookupChars && status != XLookupBoth)
      return 0;
    return decodeUtf8(buffer, length, characters, capacity);
  }
  int length = XLookupString(&event, buffer, int(sizeof buffer), &keySym, nullptr);
  int count = 0;
  for (int i = 0; i < length && count < capacity; ++i)
    characters[count++] = static_cast<unsigned char>(buffer[i]);
  return count;
}

void generateCharacters(XKeyEvent& event, int action) {
  unsigned characters[10];
  int count = lookUpCharacters(event, characters);
  for (int i = 0; i < count; ++i) {
    unsigned c = characters[i];
    if (!isReportedCharacter(c))
      continue;
    // Forgetting the last character makes the next press of the same key count as new, not as a
    // repeat.
    if (action == RELEASE) {
      state.input.lastCharacter = 0;
      if (state.window.callbacks.character)
        state.window.callbacks.character(int(c), RELEASE);
    } else {
      bool repeat = c == state.input.lastCharacter;
      if ((!repeat || state.input.keyRepeat) && state.window.callbacks.character)
        state.window.callbacks.character(int(c), PRESS);
      state.input.lastCharacter = c;
    }
  }
}

void onKeyPress(XKeyEvent& event) {
  int code = translateKey(event);
  if (code >= 0) {
    // STATE_STICKY does not count as pressed, so a new press of a key still marked sticky is
    // reported even with key repeat off.
    bool wasPressed = state.input.keys[code] == STATE_PRESSED;
    state.input.keys[code] = STATE_PRESSED;
    if (!(wasPressed && !state.input.keyRepeat) && state.window.callbacks.key)
      state.window.callbacks.key(code, PRESS);
  }
  generateCharacters(event, PRESS);
}

// Without detectable auto-repeat the server repeats a held key as a
// release and a press with the same time stamp; such a release is not one.
bool isAutoRepeatRelease(const XKeyEvent& event) {
  // XPeekEvent blocks on an empty queue, so it may run only when an event is already there.
  // QueuedAfterReading also picks up a press that has arrived on the connection but was not read
  // yet.
  if (!XEventsQueued(state.display, QueuedAfterReading))
    return false;
  XEvent next;
  XPeekEvent(state.display, &next);
  return next.type == KeyPress && next.xkey.window == event.window &&
         next.xkey.keycode == event.keycode && next.xkey.time == event.time;
}

// A key not recorded as pressed gives no key callback, for example one that releaseAllInput
// already let go when the focus left. Its characters are generated all the same.
void onKeyRelease(XKeyEvent& event) {
  if (isAutoRepeatRelease(event))
    return;
  int code = translateKey(event);
  if (code == KEY_LSHIFT || code == KEY_RSHIFT) {
    // Either shift key going up releases both, as the Context expects.
    for (int shift : {KEY_LSHIFT, KEY_RSHIFT})
      if (state.input.keys[shift] == STATE_PRESSED)
        releaseKey(shift);
  } else if (code >= 0 && state.input.keys[code] == STATE_PRESSED) {
    releaseKey(code);
  }
  generateCharacters(event, RELEASE);
}

// X numbers the middle button 2 and the right one 3; the native order puts right before middle.
// Buttons without a native number give -1 and are ignored.
int nativeButton(unsigned xButton) {
  switch (xButton) {
    case Button1: return 0;
    case Button3: return 1;
    case Button2: return 2;
    case 8: return 3;
    case 9: return 4;
    default: return -1;
  }
}

void onButton(XButtonEvent& event, bool press) {
  // Buttons 4 and 5 are the wheel's notches, forward and backward.
  if (event.button == Button4 || event.button == Button5) {
    // One notch arrives as a press and a release; counting both would move the wheel twice.
    if (!press)
      return;
    // The wheel is a running total, and the callback receives that total rather than the step.
    state.input.wheel += event.button == Button4 ? 1 : -1;
    if (state.window.callbacks.wheel)
      state.window.callbacks.wheel(state.input.wheel);
    return;
  }
  int button = nativeButton(event.button);
  if (button < 0)
    return;
  state.input.buttons[button] = press ? STATE_PRESSED : releasedState(state.input.stickyButtons);
  if (state.window.callbacks.button)
    state.window.callbacks.button(button, press ? PRESS : RELEASE);
}

void onMotion(int x, int y) {
  detail::InputRecord& in = state.input;
  // This also swallows the motion event caused by pollEvents' own warp, since lastX and lastY
  // already hold the centre by then.
  if (x == in.lastX && y == in.lastY)
    return;
  // A hidden cursor adds up movements and is not bounded by the window. In a 640 by 480 window,
  // events at x 330 and then 335 add 10 (from the centre, 320) and 5.
  if (state.window.cursorHidden) {
    in.cursorX += x - in.lastX;
    in.cursorY += y - in.lastY;
  } else {
    in.cursorX = x;
    in.cursorY = y;
  }
  in.lastX = x;
  in.lastY = y;
  in.moved = true;
  if (state.window.callbacks.cursor)
    state.window.callbacks.cursor(in.cursorX, in.cursorY);
}

void deactivate() {
  detail::WindowRecord& w = state.window;
  if (w.active) {
    w.active = false;
    detail::releaseAllInput();
    // Must be saved before enableCursor, which clears cursorHidden; activate reads it to hide the
    // cursor again.
    w.cursorHiddenBeforeDeactivation = w.cursorHidden;
    if (w.cursorHidden)
      enableCursor();
  }
  if (w.fullScreen && !w.iconified) {
    // Set now so that the UnmapNotify that follows the iconifying finds it and does not deactivate
    // a second time.
    w.iconified = true;
    if (w.managed)
      XIconifyWindow(state.display, w.window, state.screen);
    detail::restoreDesktopMode();
  }
}

void activate() {
  detail::WindowRecord& w = state.window;
  if (w.active)
    return;
  w.active = true;
  // A full-screen window that was iconified gets its display mode back first, from the size and
  // depth first asked for, and is then mapped and focused.
  if (w.fullScreen && w.iconified) {
    int width, height, depth;
    detail::enterFullScreenMode(w.wantedWidth, w.wantedHeight, w.wantedDepth, w.refreshHint,
                                width, height, depth);
    XMapRaised(state.display, w.window);
    XSetInputFocus(state.display, w.window, RevertToParent, CurrentTime);
    w.iconified = false;
  }
  if (w.cursorHiddenBeforeDeactivation)
    disableCursor();
  // Cleared so that a later activation does not hide a cursor the program has shown in the
  // meantime.
  w.cursorHiddenBeforeDeactivation = false;
}

}  // namespace

namespace detail {

// Releases that happen while another window has the focus do not arrive here, so without this a
// held key would stay pressed.
void releaseAllInput() {
  for (int code = 0; code <= KEY_LAST; ++code)
    if (state.input.keys[code] == STATE_PRESSED)
      releaseKey(code);
  for (int button = 0; button <= BUTTON_LAST; ++button) {
    if (state.input.buttons[button] == STATE_PRESSED) {
      state.input.buttons[button] = releasedState(state.input.stickyButtons);
      if (state.window.callbacks.button)
        state.window.callbacks.button(button, RELEASE);
    }
  }
}

void dispatchEvent(XEvent& event) {
  WindowRecord& w = state.window;
  // Events still queued for a window that was closed since.
  if (event.xany.window != w.window)
    return;
  switch (event.type) {
    case KeyPress: onKeyPress(event.xkey); break;
    case KeyRelease: onKeyRelease(event.xkey); break;
    case ButtonPress: onButton(event.xbutton, true); break;
    case ButtonRelease: onButton(event.xbutton, false); break;
    case MotionNotify: onMotion(event.xmotion.x, event.xmotion.y); break;
    case ConfigureNotify:
      // ConfigureNotify also comes when the window merely moves, which is not reported.
      if (event.xconfigure.width != w.width || event.xconfigure.height != w.height) {
        w.width = event.xconfigure.width;
        w.height = event.xconfigure.height;
        if (w.callbacks.size)
          w.callbacks.size(w.width, w.height);
      }
      break;
    case FocusIn:
      // Focus moving to or from a grab is not the user switching away.
      if (event.xfocus.mode == NotifyNormal || event.xfocus.mode == NotifyWhileGrabbed) {
        if (w.inputContext)
          XSetICFocus(w.inputContext);
        activate();
      }
      break;
    case FocusOut:
      // NotifyInferior means the focus went to a child of this window, so the window has not lost
      // it.
      if ((event.xfocus.mode == NotifyNormal || event.xfocus.mode == NotifyWhileGrabbed) &&
          event.xfocus.detail != NotifyInferior) {
        if (w.inputContext)
          XUnsetICFocus(w.inputContext);
        deactivate();
      }
      break;
    case UnmapNotify:
      if (!w.iconified) {
        // Runs before iconified is set, because deactivate restores the desktop mode only while
        // that flag is still false.
        deactivate();
        w.iconified = true;
      }
      break;
    case MapNotify:
      // For a full-screen window the flag stays set until activate, which needs it to know that
      // the display mode must be entered again.
      if (!w.fullScreen)
        w.iconified = false;
      break;
    case Expose:
      // The count tells how many Expose events still follow; waiting for 0 gives one refresh per
      // series.
      if (event.xexpose.count == 0 && w.callbacks.refresh)
        w.callbacks.refresh();
      break;
    case ClientMessage:
      // Only noted here; pollEvents acts on it once the queue is drained.
      if (event.xclient.message_type == state.wmProtocols &&
          Atom(event.xclient.data.l[0]) == state.wmDeleteWindow)
        w.closeRequested = true;
      break;
    default: break;
  }
}

}  // namespace detail

void pollEvents() {
  if (!isWindowOpened() || state.offscreen)
    return;
  detail::WindowRecord& w = state.window;
  detail::InputRecord& in = state.input;
  // A hidden pointer was last warped to the centre, so movement is measured from there.
  if (w.cursorHidden) {
    in.lastX = w.width / 2;
    in.lastY = w.height / 2;
  } else {
    in.lastX = in.cursorX;
    in.lastY = in.cursorY;
  }
  in.moved = false;

  // A callback may close the window; then the rest is left in the queue
  // and dropped as events for a closed window.
  while (w.opened && XPending(state.display)) {
    XEvent event;
    XNextEvent(state.display, &event);
    // A true result means the input method used the event for composing, and it must not be
    // handled again as a key.
    if (XFilterEvent(&event, None))
      continue;
    detail::dispatchEvent(event);
  }
  if (!w.opened)
    return;

  if (w.cursorHidden && in.moved) {
    XWarpPointer(state.display, None, w.window, 0, 0, 0, 0, w.width / 2, w.height / 2);
    XFlush(state.display);
  }

  if (w.closeRequested) {
    // Cleared before asking, so that a refused request is not put to the callback again at the
    // next poll.
    w.closeRequested = false;
    if (w.callbacks.close && !w.callbacks.close())
      return;
    // Comes before closeWindow, since enableCursor does nothing once the window is closed.
    enableCursor();
    closeWindow();
  }
}

}  // namespace tovel::GL::Ovik
