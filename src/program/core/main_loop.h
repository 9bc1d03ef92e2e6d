// One pass of the program's only loop, with the carrier watch.
#pragma once

#include <cstdint>

extern int16_t carrier_present;
extern int16_t carrier_loss_countdown;

void main_poll();
