#pragma once

// Whether a compositing manager runs on the X screen, so a translucent window shows what
// lies under it. Without one its transparent pixels come out black.
bool compositingManagerRunning();
