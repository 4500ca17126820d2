// The parallel-port requests that reach the port monitor through its
// GetPrinterDataFromPort, and the bits of their answers, with the values of
// the platform's parallel-port driver. The library asks them; the Linux
// command's ports answer them from the device, and the tests' fake port from
// its script, so all of them read these.
#pragma once

#include <cstdint>

// IOCTL_PAR_QUERY_INFORMATION: one status byte.
constexpr uint32_t kParQueryStatus = 0x160004;
// IOCTL_IEEE1284_NEGOTIATE: two mode words asked (read, write) in, the two
// obtained out.
constexpr uint32_t kParNegotiate = 0x160018;
// IOCTL_PAR_GET_DEVICE_CAPS: the word of modes the port understands.
constexpr uint32_t kParGetDeviceCaps = 0x160024;

// ECP_HW_NOIRQ: hardware ECP, in the capability word and as the mode asked.
constexpr uint16_t kParEcpHardware = 0x0100;

// Bits of the status byte.
constexpr uint8_t kParSelected = 0x80;  // PARALLEL_SELECTED
constexpr uint8_t kParBusy = 0x40;      // PARALLEL_BUSY
