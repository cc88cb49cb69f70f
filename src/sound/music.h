// The music macro interpreter on the speaker.
#pragma once

#include "game/game.h"

namespace tavoline {

void play(const char *s, PFNHOOKSND pfn);
int getint(const char *s, int *i);
int trunc(double val);
void customdelay(unsigned int milliseconds, PFNHOOKSND pfn);

} // namespace tavoline
