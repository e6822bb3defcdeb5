// The device harness: see device.h.
