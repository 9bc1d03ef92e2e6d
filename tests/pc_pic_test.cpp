// The 8259 model on its own, then interrupt delivery through the processor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/devices.h"
#include "machine/devices/pic.h"
#include "program/platform.h"
#include "support/rig.h"

namespace {

using pc::Pic;

// Unmasks every input of a fresh controller.
Pic open_pic() {
  // The controller starts with mask B8h, which would hold back IRQ 3 and IRQ 4.
  Pic pic;
  pic.write(Pic::mask_port, 0x00);
  return pic;
}

uint8_t read_isr(Pic& pic) {
  // 0Bh selects the in-service register for reads of the command port and 0Ah the request
  // register. The choice lasts, so each helper selects its own before reading.
  pic.write(Pic::command_port, 0x0B);
  return pic.read(Pic::command_port);
}

uint8_t read_irr(Pic& pic) {
  pic.write(Pic::command_port, 0x0A);
  return pic.read(Pic::command_port);
}

TEST(Pic, StartsAsTheBiosLeavesIt) {
  Pic pic;
  EXPECT_EQ(pic.read(Pic::mask_port), 0xB8) << "timer, keyboard and cascade enabled";
  pic.write(Pic::mask_port, 0x5A);
  EXPECT_EQ(pic.read(Pic::mask_port), 0x5A);
}

TEST(Pic, AnInputThatStaysHighRequestsOnce) {
  Pic pic = open_pic();
  pic.set_input(4, true);
  EXPECT_EQ(pic.acknowledge(), 4);
  // IRQ 4 must leave service first; otherwise the empty acknowledge below could come from the busy
  // level and not from the missing edge.
  pic.write(Pic::command_port, 0x20);
  pic.set_input(4, true);
  EXPECT_EQ(pic.acknowledge(), std::nullopt) << "no new edge";
  pic.set_input(4, false);
  pic.set_input(4, true);
  EXPECT_EQ(pic.acknowledge(), 4) << "a new rising edge";
}

TEST(Pic, ARequestStaysLatchedWhenTheInputFallsBeforeTheAcknowledge) {
  Pic pic = open_pic();
  pic.set_input(3, true);
  pic.set_input(3, false);
  EXPECT_EQ(read_irr(pic), 0x08);
  EXPECT_EQ(pic.acknowledge(), 3);
  // The acknowledge moves bit 3 from the request register to the in-service register.
  EXPECT_EQ(read_irr(pic), 0x00);
  EXPECT_EQ(read_isr(pic), 0x08);
}

TEST(Pic, MaskedRequestsWaitInIrr) {
  Pic pic;
  pic.write(Pic::mask_port, 0xFF);
  pic.set_input(4, true);
  EXPECT_EQ(pic.acknowledge(), std::nullopt);
  EXPECT_EQ(read_irr(pic), 0x10);
  // EFh clears only mask bit 4. The latched request is then taken without a new edge.
  pic.write(Pic::mask_port, 0xEF);
  EXPECT_EQ(pic.acknowledge(), 4);
}

TEST(Pic, LowerNumbersComeFirstAndAnInServiceLevelHoldsBackTheLowerOnes) {
  Pic pic = open_pic();
  pic.set_input(4, true);
  pic.set_input(3, true);
  pic.set_input(1, true);
  EXPECT_EQ(pic.acknowledge(), 1);
  EXPECT_EQ(pic.acknowledge(), std::nullopt) << "IRQ 1 in service holds back 3 and 4";
  pic.write(Pic::command_port, 0x20);
  EXPECT_EQ(pic.acknowledge(), 3);
  pic.set_input(0, true);
  EXPECT_EQ(pic.acknowledge(), 0) << "a higher priority nests";
}

struct EoiCase {
  const char* what;
  uint8_t command;
  // One bit per level: IRQ 3 is 08h and IRQ 4 is 10h, so 18h means both are still in service.
  uint8_t in_service_after;
};

TEST(Pic, EndOfInterruptCommands) {
  // IRQ 3 and IRQ 4 in service (4 first, 3 nested in it).
  const EoiCase cases[] = {
      {"non-specific: the highest priority in service", 0x20, 0x10},
      {"specific for IRQ 3", 0x63, 0x10},
      {"specific for IRQ 4", 0x64, 0x08},
      {"specific for an IRQ not in service", 0x61, 0x18},
      {"OCW3, no end of interrupt", 0x0B, 0x18},
  };
  for (const EoiCase& c : cases) {
    Pic pic = open_pic();
    // IRQ 4 has to be acknowledged before IRQ 3 is raised, since IRQ 3 in service would hold it
    // back.
    pic.set_input(4, true);
    ASSERT_EQ(pic.acknowledge(), 4);
    pic.set_input(3, true);
    ASSERT_EQ(pic.acknowledge(), 3);
    pic.write(Pic::command_port, c.command);
    EXPECT_EQ(read_isr(pic), c.in_service_after) << c.what;
  }
}

// Delivery through the processor: each handler logs its name and can act.
std::string log;
// Runs inside irq3_handler before its end of interrupt, so IRQ 3 is still in service meanwhile.
void (*on_irq3)() = nullptr;

pc::MachineDevices& devices() { return pc::Machine::current().devices(); }

void irq3_handler() {
  log += "3";
  if (on_irq3) on_irq3();
  // A specific end of interrupt, 60h plus the level, which ends IRQ 3 and no other level.
  port_out8(0x20, 0x63);
}
void irq4_handler() {
  log += "4";
  port_out8(0x20, 0x20);
}
void irq0_handler() {
  log += "0";
  port_out8(0x20, 0x20);
}

class DeliveryTest : public ::testing::Test {
 protected:
  DeliveryTest() {
    log.clear();
    on_irq3 = nullptr;
    // IRQ n arrives at vector 08h + n, so IRQ 3 uses 0Bh and IRQ 4 uses 0Ch.
    dos_set_vector(0x08, irq0_handler);
    dos_set_vector(0x0B, irq3_handler);
    dos_set_vector(0x0C, irq4_handler);
    port_out8(0x21, 0x00);
  }
  static void raise(uint8_t irq) {
    // The input is dropped first so that each call makes a rising edge, even if the line was left
    // high.
    devices().pic.set_input(irq, false);
    devices().pic.set_input(irq, true);
  }
  rig::Rig rig_;
};

TEST_F(DeliveryTest, NothingIsTakenWhileTheFlagIsClear) {
  cpu_disable_interrupts();
  raise(4);
  raise(3);
  rig_.machine().advance();
  EXPECT_EQ(log, "");
  cpu_enable_interrupts();
  EXPECT_EQ(log, "34") << "taken at STI, in priority order";
}

TEST_F(DeliveryTest, HandlersRunWithTheFlagClearUntilTheyEnableIt) {
  on_irq3 = [] {
    raise(0);
    log += "(";
    // The flag is still clear here, so nothing is logged between the brackets although IRQ 0 is
    // pending.
    devices().cpu.deliver_pending();
    log += ")";
    cpu_enable_interrupts();
  };
  raise(3);
  rig_.machine().advance();
  EXPECT_EQ(log, "3()0") << "IRQ 0 waits for the handler's STI, then nests";
}

TEST_F(DeliveryTest, ALowerPriorityDoesNotNestEvenWithTheFlagSet) {
  on_irq3 = [] {
    raise(4);
    // With the flag set, only the controller's priority holds IRQ 4 back, so "-" is logged before
    // "4".
    cpu_enable_interrupts();
    log += "-";
  };
  raise(3);
  rig_.machine().advance();
  EXPECT_EQ(log, "3-4") << "IRQ 4 comes after IRQ 3's end of interrupt";
}

TEST_F(DeliveryTest, ChainedHandlerGetsTheFlagBackAsItWas) {
  cpu_disable_interrupts();
  cpu_call_interrupt_handler([] { raise(4); });
  EXPECT_EQ(log, "") << "the caller's clear flag is restored";
  cpu_enable_interrupts();
  EXPECT_EQ(log, "4");
  log.clear();
  cpu_call_interrupt_handler([] {
    // The handler is entered with the flag clear, so "h" is logged first; IRQ 4 follows once the
    // caller's set flag is back.
    raise(4);
    log += "h";
  });
  EXPECT_EQ(log, "h4") << "taken after the interrupt return";
}

TEST_F(DeliveryTest, UnmaskingAPendingRequestDeliversItAtOnce) {
  port_out8(0x21, 0x10);
  raise(4);
  rig_.machine().advance();
  EXPECT_EQ(log, "");
  // The write to the mask port delivers the request itself; no advance() is needed in between.
  port_out8(0x21, 0x00);
  EXPECT_EQ(log, "4");
}

TEST_F(DeliveryTest, VectorsReadBackAndStartWithTheBiosHandlers) {
  rig::Rig fresh;
  EXPECT_NE(dos_get_vector(0x09), nullptr) << "the BIOS keyboard handler";
  EXPECT_NE(dos_get_vector(0x1B), nullptr);
  dos_set_vector(0x60, irq4_handler);
  EXPECT_EQ(dos_get_vector(0x60), irq4_handler);
}

TEST_F(DeliveryTest, AnUnclaimedIrqIsEndedByTheBios) {
  rig::Rig fresh;
  // The new machine has its own controller and vectors, so IRQ 5 must be unmasked again and the
  // fixture's handlers are not installed.
  port_out8(0x21, 0x00);
  raise(5);
  fresh.machine().advance();
  // Selects the in-service register, where bit 5 would still be set had no end of interrupt been
  // sent.
  port_out8(0x20, 0x0B);
  EXPECT_EQ(port_in8(0x20), 0x00) << "nothing left in service";
}

}  // namespace
