// The kernel handed to the linked-in module parts before any test runs, and the test data reader.
#include "HostTestSupport.h"

#include <fstream>
#include <iterator>

#include "ModuleGlue.h"

std::vector<uint8_t> ReadHostData(const char* name)
{
    std::ifstream file(std::string(VIREO_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

kx::core::IKXKernel* HostTestKernel()
{
    static kx::core::IKXKernel* kernel = [] {
        kx::core::IKXKernel* k = kx::core::KXKernel_GetKernel();
        IKXModule_KXModule_PutKernel(k);
        return k;
    }();
    return kernel;
}

namespace {
// Static initialisation hands the kernel over before main, so no test sees the parts without it.
kx::core::IKXKernel* const g_handedOver = HostTestKernel();
}  // namespace
