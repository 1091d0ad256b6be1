// Screen update, quality and camera. Placeholders until the display list can draw: there
// is no dirty area, so nothing is drawn.
#include "core/CorePlayer.h"

void CorePlayer::UpdateScreen() {}
void CorePlayer::CheckUpdate() {}
void CorePlayer::SetCamera(int type) { (void)type; }
