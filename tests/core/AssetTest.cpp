// The driver asset cache: shared loads, unmanaged loads, stale entries and removal by the cached key.
#include "core/Asset.h"
#include "core/Driver.h"
#include "core/FileSystem.h"
#include "core/String.h"
#include "core/System.h"

#include <gtest/gtest.h>

using namespace Morvantis;

namespace
{
    // Reload only checks that path is set and opens no file, so the tests can use paths with
    // nothing behind them.
    class TestAsset : public Asset
    {
    public:
        bool Reload(int) override { return !path.empty(); }
        void Reset() override {}
        Asset* Copy() override { return new TestAsset; }
    };

    // The cache protocol every loader follows.
    TestAsset* LoadTest(Driver* driver, const std::string& path, int flags, uint64_t source = 0)
    {
        // One key serves the lookup, the asset's path and the insertion, so a second load of the
        // same path and source meets the first entry.
        std::string key = FileSystem::RealPath(path);
        if (!(flags & Asset::Unmanaged))
        {
            if (Asset* cached = driver->FindAsset(key, source))
            {
                // The lookup itself adds no reference, so a hit takes one here and each caller
                // owes one Release.
                cached->AddRef();
                return static_cast<TestAsset*>(cached);
            }
        }
        TestAsset* asset = new TestAsset;
        asset->sourceid = source;
        asset->path = key;
        asset->owner = driver;
        // Reload reads path, so the fields are set first; caching comes after it, so a load that
        // fails stays out of the cache.
        if (!asset->Reload(flags)) return nullptr;
        if (!(flags & Asset::Unmanaged)) driver->AddAsset(asset, key, source);
        return asset;
    }
}

TEST(Asset, SecondLoadSharesTheObject)
{
    Driver driver;
    // The list is static and may already hold other assets, so the later counts are relative to
    // this size.
    size_t live = Asset::list.size();
    TestAsset* a = LoadTest(&driver, "/x/a.tex", 0);
    TestAsset* b = LoadTest(&driver, "/x/a.tex", 0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->GetRefCount(), 2);
    EXPECT_EQ(Asset::list.size(), live + 1);
    EXPECT_EQ(a->GetClassName(), "Asset");
    EXPECT_EQ(a->Debug(), "{path=\"/x/a.tex\"}");
    a->Release();
    b->Release();
    // The cache owns no reference: two releases for two loads bring the count to 0, and the entry
    // goes with the asset.
    EXPECT_EQ(driver.assetcache[0].size(), 0u);
    EXPECT_EQ(Asset::list.size(), live);
    TestAsset* c = LoadTest(&driver, "/x/a.tex", 0);
    EXPECT_EQ(c->GetRefCount(), 1);
    c->Release();
}

TEST(Asset, UnmanagedLoadsAreNeverCached)
{
    Driver driver;
    TestAsset* a = LoadTest(&driver, "/x/a.tex", Asset::Unmanaged);
    TestAsset* b = LoadTest(&driver, "/x/a.tex", Asset::Unmanaged);
    EXPECT_NE(a, b);
    EXPECT_TRUE(driver.assetcache.empty());
    a->Release();
    b->Release();
}

TEST(Asset, FindAssetEdgeCases)
{
    Driver driver;
    TestAsset* a = LoadTest(&driver, "/x/a.tex", 0);
    // With an entry planted under this very key, the null result shows the lookup refusing the
    // key, not failing to find it.
    driver.assetcache[0][""] = a;
    EXPECT_EQ(driver.FindAsset("", 0), nullptr);
    EXPECT_EQ(driver.FindAsset("/x/a.tex", 99), nullptr);
    // Indexing with 99 would itself create the bucket whose absence is checked, hence count.
    EXPECT_EQ(driver.assetcache.count(99), 0u);
    driver.assetcache[0][""] = nullptr;
    EXPECT_EQ(driver.FindAsset("/x/a.tex", 0), a);
    // A stale entry, released to 0 while deletion is deferred, is dropped with a warning.
    System::GCSuspend();
    a->Release();
    testing::internal::CaptureStdout();
    EXPECT_EQ(driver.FindAsset("/x/a.tex", 0), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: Possible reference count error for asset \"/x/a.tex\"\n");
    // Must come before GCResume, so that the fresh asset takes the key while the old object still
    // awaits deletion.
    TestAsset* fresh = LoadTest(&driver, "/x/a.tex", 0);
    System::GCResume();
    // The old asset's destructor left the new entry alone.
    EXPECT_EQ(driver.FindAsset("/x/a.tex", 0), fresh);
    fresh->Release();
    EXPECT_EQ(driver.FindAsset("/x/a.tex", 0), nullptr);
}

TEST(Asset, RemovedByTheKeyItWasCachedUnder)
{
    Driver driver;
    TestAsset* workshop = LoadTest(&driver, "Sounds/Step.WAV", 0, 7);
    std::string key = FileSystem::RealPath("Sounds/Step.WAV");
    EXPECT_EQ(driver.FindAsset(key, 7), workshop);
    // Scripts may change the path after caching: the entry must still go with the asset.
    workshop->path = "changed";
    workshop->cachename = "other";
    workshop->Release();
    EXPECT_EQ(driver.assetcache[7].size(), 0u);
}

TEST(Asset, CachedWithoutTheDriverHelperLeavesByItsPath)
{
    Driver driver;
    TestAsset* asset = new TestAsset;
    asset->path = "Sounds/Step.WAV";
    asset->sourceid = 7;
    asset->owner = &driver;
    TestAsset* other = new TestAsset;
    // Writing to the map directly bypasses AddAsset. The key is the file name from asset->path in
    // lower case, without its folder.
    driver.assetcache[7]["step.wav"] = asset;
    driver.assetcache[7]["other.wav"] = other;
    asset->Release();
    EXPECT_EQ(driver.assetcache[7].count("step.wav"), 0u);
    EXPECT_EQ(driver.assetcache[7].count("other.wav"), 1u);
    other->Release();
}
