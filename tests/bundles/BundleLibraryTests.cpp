// The built VST3 and LV2 libraries as a host's loader sees them: the dynamic symbols they export
// (read with nm -D) and whether dlclose really unloads them.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
struct Bundle
{
    const char* format;
    const char* library;
    std::set<std::string> entryPoints;
};

const Bundle bundles[] {
    { "VST3", BRIMOLUSK_VST3_LIBRARY, { "GetPluginFactory", "ModuleEntry", "ModuleExit" } },
    { "LV2", BRIMOLUSK_LV2_LIBRARY, { "lv2_descriptor", "lv2ui_descriptor" } },
};

void PrintTo (const Bundle& bundle, std::ostream* os) { *os << bundle.format; }

struct DynamicSymbol
{
    char type;  // nm's letter: T text, W weak, u GNU unique, ...
    std::string name;
};

/** The library's defined dynamic symbols, as `nm -D --defined-only` lists them. */
std::vector<DynamicSymbol> definedDynamicSymbols (const std::string& library)
{
    const auto command = "nm -D --defined-only '" + library + "' 2>&1";
    std::unique_ptr<FILE, int (*) (FILE*)> pipe (popen (command.c_str(), "r"), pclose);
    if (pipe == nullptr)
    {
        ADD_FAILURE() << "cannot run " << command;
        return {};
    }

    std::vector<DynamicSymbol> symbols;
    char line[4096];
    while (std::fgets (line, sizeof line, pipe.get()) != nullptr)
    {
        // "<address> <type> <name>"
        std::istringstream fields (line);
        std::string address, type, name;
        if (fields >> address >> type >> name && type.size() == 1)
            symbols.push_back ({ type[0], name });
        else
            ADD_FAILURE() << "nm: " << line;
    }
    const int status = pclose (pipe.release());
    EXPECT_EQ (status, 0) << command;
    return symbols;
}

class BundleLibrary : public ::testing::TestWithParam<Bundle>
{
};

std::string formatName (const ::testing::TestParamInfo<Bundle>& info) { return info.param.format; }

} // namespace

TEST_P (BundleLibrary, ExportsOnlyItsEntryPoints)
{
    const auto& bundle = GetParam();
    std::set<std::string> exported;
    for (const auto& symbol : definedDynamicSymbols (bundle.library))
    {
        EXPECT_NE (symbol.type, 'u') << "GNU-unique symbol " << symbol.name;
        exported.insert (symbol.name);
    }
    EXPECT_EQ (exported, bundle.entryPoints);
}

TEST_P (BundleLibrary, ResolvesItsEntryPointsAndUnloadsOnDlclose)
{
    const auto& bundle = GetParam();
    void* handle = dlopen (bundle.library, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (handle, nullptr) << dlerror();
    for (const auto& name : bundle.entryPoints)
        EXPECT_NE (dlsym (handle, name.c_str()), nullptr) << name;
    ASSERT_EQ (dlclose (handle), 0) << dlerror();

    // RTLD_NOLOAD finds the library only while it is still mapped.
    void* stillLoaded = dlopen (bundle.library, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    EXPECT_EQ (stillLoaded, nullptr) << "still mapped after dlclose";
    if (stillLoaded != nullptr)
        dlclose (stillLoaded);
}

INSTANTIATE_TEST_SUITE_P (Bundles, BundleLibrary, ::testing::ValuesIn (bundles), formatName);
