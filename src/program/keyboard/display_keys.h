// The two keys that change how the page is shown rather than send anything.
#pragma once

// F3: page mode and roll mode in turn.
void kbd_toggle_page_mode();
// F4: colour intensity off and on, over the cursor attribute and the page
// window's cells.
void kbd_toggle_intensity();
