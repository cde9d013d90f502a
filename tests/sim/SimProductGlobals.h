// The product's globals as the application finds them when it starts.
//
// The product keeps state in globals (the interface list, the download
// globals, the image handle UefiMain keeps...).  SimTest::SetUp calls
// ResetProductGlobals before every test, and the benchmarks call it before
// every run, so each starts from a clean application.  Nothing here calls
// firmware: it runs before the simulation exists.
#ifndef TESTS_SIM_SIM_PRODUCT_GLOBALS_H_
#define TESTS_SIM_SIM_PRODUCT_GLOBALS_H_

/// Every product global back to its value at image load.
void ResetProductGlobals();

#endif
