// The services of DOS, the PC BIOS, the PC hardware and the run-time library
// that the program uses. On DOS each is the real thing; on Linux they are
// provided by the emulated PC in machine/.
//
// Freestanding: this header and every caller use only <cstdint> and <cstddef>.
#pragma once

#include <cstddef>
#include <cstdint>

// An interrupt vector holds one of these. On a real PC it is the far address
// of a routine that ends in an interrupt return.
using InterruptHandler = void (*)();

// Processor I/O instructions. A 16-bit access covers the port and the next
// one, low byte first.
uint8_t port_in8(uint16_t port);
void port_out8(uint16_t port, uint8_t value);
uint16_t port_in16(uint16_t port);
void port_out16(uint16_t port, uint16_t value);

// Processor interrupt flag (CLI / STI). Pending interrupts are taken as soon
// as the flag is set again.
void cpu_disable_interrupts();
void cpu_enable_interrupts();

// Calls a handler the way an interrupt would (flags pushed, far call): the
// handler runs with interrupts disabled and its interrupt return restores
// the caller's flag.
void cpu_call_interrupt_handler(InterruptHandler handler);

// DOS INT 21h AH=35h and AH=25h.
InterruptHandler dos_get_vector(uint8_t vector);
void dos_set_vector(uint8_t vector, InterruptHandler handler);

// DOS INT 21h AH=0Bh: non-zero when a key is in the BIOS keyboard buffer.
uint8_t dos_key_waiting();

// BIOS INT 16h AH=00h: waits for a key; returns AH (scan code) << 8 | AL
// (character).
uint16_t bios_wait_key();

// The BIOS shift flags byte at 0040:0017 (bit 2: a Ctrl key is held).
uint8_t bios_shift_flags();

// Video BIOS INT 10h.
void bios_set_mode(uint8_t mode);                                       // AH=00h
void bios_set_cursor_shape(uint8_t start_line, uint8_t end_line);       // AH=01h, CH, CL
void bios_set_cursor_position(uint8_t page, uint8_t row, uint8_t col);  // AH=02h, BH, DH, DL
void bios_scroll_up(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom,
                    uint8_t right);  // AH=06h: AL, BH, CH, CL, DH, DL
void bios_scroll_down(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom,
                      uint8_t right);  // AH=07h
uint8_t bios_get_mode();               // AH=0Fh, mode in AL
uint8_t bios_ega_info(uint8_t bl);     // AH=12h with BL; returns BL as the BIOS leaves it
void bios_set_palette_register(uint8_t reg, uint8_t value);  // AX=1000h, BL, BH

// Text video memory: the byte at `offset` in segment B800h or B000h, two
// bytes a cell, character then attribute, shown at once. It is reached by
// segment and offset, never through a plain pointer: a real-mode program's
// pointers address only its own data segment.
uint8_t video_read(uint16_t segment, uint16_t offset);
void video_write(uint16_t segment, uint16_t offset, uint8_t value);
// A whole cell: the character at the even `offset`, the attribute after it.
void video_write_cell(uint16_t segment, uint16_t offset, uint8_t ch, uint8_t attr);

// Waits about n ms; interrupts stay enabled, so received bytes are still
// collected meanwhile.
void platform_wait_ms(uint16_t ms);

// Speaker tone of the given frequency, until switched off.
void speaker_tone_on(uint16_t hertz);
void speaker_tone_off();

// A block of memory outside the data segment that stays in place until freed;
// null when none is left.
void* mem_alloc(uint16_t size);
void mem_free(void* block);

// Standard output: the code page 437 text followed by a newline.
void print_line(const char* text);

// Ends the program; the status reaches the caller of the program.
[[noreturn]] void platform_exit(uint8_t status);

// Run-time library: the decimal conversion of the command line (leading
// white space, one sign, digits as 32 bits, the low 16 bits as signed).
int16_t rtl_atoi(const char* text);

// Run-time library: printf-style formatting of %d, %u and %s into at most
// `size` bytes including the terminating NUL.
void rtl_format(char* out, uint16_t size, const char* format, ...);

// Called by the main loop after a pass that had nothing to do. Does nothing
// on DOS; elsewhere it shows the screen and sleeps until a key, a line byte
// or a timer is due.
void platform_idle();
