// The HTML renderer over the local store's browsers, and avatars as textures: paints become the
// renderer's texture, requests the script did not ask for become clicked URLs, input reaches the
// browser only when it changes, and callbacks for a gone renderer find nobody.
#include "PlatformFixture.h"

#include "graphics/Texture.h"
#include "steam/HTMLRenderer.h"
#include "steam/LocalHTMLSurface.h"

using namespace Morvantis;
using namespace MorvantisTest;

namespace
{
    class HTMLRendererTest : public PlatformFixture
    {
    protected:
        void Pump(int times = 3)
        {
            for (int i = 0; i < times; ++i) Platform::RunCallbacks();
        }
        int Count(const std::string& prefix)
        {
            int n = 0;
            for (const std::string& c : Calls()) n += c.compare(0, prefix.size(), prefix) == 0;
            return n;
        }
        LocalHTMLSurface& Surface() { return Backend()->html; }
    };
}

TEST_F(HTMLRendererTest, OfflineCreateIsNullAndAsksNoSurface)
{
    EXPECT_EQ(HTMLRenderer::Create("http://page", 64, 48), nullptr);
    EXPECT_FALSE(HTMLRenderer::surfaceinitialized);
    EXPECT_EQ(Platform::Backend(), nullptr);
}

TEST_F(HTMLRendererTest, PaintsBecomeTheTextureOfTheAskedSize)
{
    ASSERT_TRUE(Local());
    HTMLRenderer* r = HTMLRenderer::Create("file:///Pages/start.html", 64, 48);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->GetURL(), "file:///Pages/start.html");
    // No frame yet: no browser, no texture.
    EXPECT_EQ(r->GetTexture(), nullptr);
    EXPECT_FALSE(r->NeedsRedraw());
    Pump();
    ASSERT_NE(r->browser, 0u);
    Texture* texture = r->GetTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetWidth(), 64);
    EXPECT_EQ(texture->GetHeight(), 48);
    EXPECT_EQ(texture->GetFormat(), Texture::BGRA);
    // The first page was followed, not reported as a click.
    EXPECT_TRUE(Called("AllowStartRequest " + std::to_string(r->browser) + " 1"));
    EXPECT_EQ(r->GetClickedURL(), "");
    // Once per paint.
    EXPECT_TRUE(r->NeedsRedraw());
    EXPECT_FALSE(r->NeedsRedraw());
    Surface().Paint(r->browser);
    Surface().Paint(r->browser);
    Pump();
    EXPECT_EQ(r->GetTexture(), texture);
    EXPECT_TRUE(r->NeedsRedraw());
    EXPECT_FALSE(r->NeedsRedraw());

    // A new size: the next paint replaces the texture.
    r->SetSize(32, 20);
    r->SetSize(32, 20);
    EXPECT_EQ(Count("SetSize "), 2);
    Pump();
    ASSERT_NE(r->GetTexture(), nullptr);
    EXPECT_EQ(r->GetTexture()->GetWidth(), 32);
    EXPECT_EQ(r->GetTexture()->GetHeight(), 20);
    r->Release();
    EXPECT_TRUE(HTMLRenderer::browsers.empty());
}

TEST_F(HTMLRendererTest, NavigateLetsOneRequestThroughAndClicksAreReportedOnce)
{
    ASSERT_TRUE(Local("html.link=file:///Pages/next.html\nhtml.redirect.http://old=http://new\n"));
    HTMLRenderer* r = HTMLRenderer::Create("http://start", 64, 48);
    ASSERT_NE(r, nullptr);
    Pump();
    std::string b = std::to_string(r->browser);
    int loads = Count("LoadURL ");
    r->Navigate("http://second");
    EXPECT_EQ(Count("LoadURL "), loads + 1);
    Pump();
    EXPECT_EQ(Count("AllowStartRequest " + b + " 1"), 2);
    EXPECT_EQ(r->GetURL(), "http://second");

    // A click on the page's link band: blocked, reported once, "file:///" cut.
    r->SetMousePosition(5, 5);
    r->SetMouseButton(true);
    r->SetMouseButton(false);
    Pump();
    EXPECT_EQ(Count("AllowStartRequest " + b + " 0"), 1);
    EXPECT_EQ(r->GetClickedURL(), "Pages/next.html");
    EXPECT_EQ(r->GetClickedURL(), "");
    EXPECT_EQ(r->GetURL(), "Pages/next.html");
    EXPECT_EQ(Surface().browsers[r->browser].url, "http://second");

    // A redirect: the asked page is followed, where it leads is reported.
    r->Navigate("http://old");
    Pump();
    EXPECT_EQ(r->GetClickedURL(), "http://new");
    EXPECT_EQ(Count("AllowStartRequest " + b + " 1"), 3);
    EXPECT_EQ(Count("AllowStartRequest " + b + " 0"), 2);
    r->Release();
}

TEST_F(HTMLRendererTest, InputReachesTheBrowserOnlyWhenItChanges)
{
    ASSERT_TRUE(Local());
    HTMLRenderer* r = HTMLRenderer::Create("http://start", 64, 48);
    ASSERT_NE(r, nullptr);
    Pump();
    std::string b = std::to_string(r->browser);
    Calls().clear();
    // The first position sends no wheel; z from 0 to 2 sends 100; halves round up.
    r->SetMousePosition(10.5f, 20.4f, 0);
    r->SetMousePosition(10.5f, 20.4f, 0);
    r->SetMousePosition(10.5f, 20.4f, 2);
    r->SetMousePosition(3, 4, 1.5f);
    std::vector<std::string> expected = {"MouseMove " + b + " 11 20", "MouseMove " + b + " 11 20", "MouseWheel " + b + " 100",
                                         "MouseMove " + b + " 3 4", "MouseWheel " + b + " 0"};
    EXPECT_EQ(Calls(), expected);
    Calls().clear();
    r->SetMouseButton(true, 1);
    r->SetMouseButton(true, 1);
    r->SetMouseButton(true, 3);
    r->SetMouseButton(false, 1);
    r->SetMouseButton(true, 0);
    r->SetMouseButton(true, 4);
    expected = {"MouseDown " + b + " 0", "MouseDown " + b + " 2", "MouseUp " + b + " 0"};
    EXPECT_EQ(Calls(), expected);
    // The cursor follows the surface: the hand over the link band.
    r->SetMousePosition(3, 40);
    r->SetMousePosition(3, 2);
    Pump();
    EXPECT_EQ(r->GetCursor(), 1);
    r->Release();
}

TEST_F(HTMLRendererTest, CallbacksForAGoneRendererFindNobody)
{
    // Paints arrive two pumps late, as a busy surface's do.
    ASSERT_TRUE(Local("busy.NeedsPaint=2\n"));
    HTMLRenderer* r = HTMLRenderer::Create("http://start", 64, 48);
    ASSERT_NE(r, nullptr);
    Platform::RunCallbacks();
    Platform::RunCallbacks();
    uint32_t browser = r->browser;
    ASSERT_NE(browser, 0u);
    EXPECT_EQ(r->GetTexture(), nullptr);
    Surface().ClickLink(browser, "http://late");
    r->Release();
    EXPECT_TRUE(HTMLRenderer::browsers.empty());
    EXPECT_TRUE(Called("RemoveBrowser " + std::to_string(browser)));
    // The late paint and the start request of the removed browser reach no renderer.
    Pump(4);
    // A paint and a request for a browser nobody ever owned: ignored, not fatal.
    HTMLNeedsPaintCallback paint;
    paint.browser = 77;
    paint.width = 2;
    paint.height = 2;
    paint.pixels.assign(16, 0);
    Platform::PostCallback(paint);
    HTMLStartRequestCallback request;
    request.browser = 77;
    request.url = "http://x";
    Platform::PostCallback(request);
    Pump(1);
    SUCCEED();
}

TEST_F(HTMLRendererTest, APaintWhosePixelsDoNotCoverItsSizeIsDropped)
{
    ASSERT_TRUE(Local("busy.NeedsPaint=100\n"));
    HTMLRenderer* r = HTMLRenderer::Create("http://start", 8, 8);
    ASSERT_NE(r, nullptr);
    Pump(2);
    HTMLNeedsPaintCallback paint;
    paint.browser = r->browser;
    paint.width = 8;
    paint.height = 8;
    paint.pixels.assign(8 * 8 * 4 - 1, 0);
    Platform::PostCallback(paint);
    paint.width = -8;
    paint.height = -8;
    Platform::PostCallback(paint);
    Pump(1);
    EXPECT_EQ(r->GetTexture(), nullptr);
    EXPECT_FALSE(r->NeedsRedraw());
    r->Release();
}

TEST_F(HTMLRendererTest, SurfaceAndBrowserFailures)
{
    // The surface refuses: null, and the next Create asks again.
    ASSERT_TRUE(Local("fail.HTMLInit=2\n"));
    EXPECT_EQ(HTMLRenderer::Create("http://a", 8, 8), nullptr);
    EXPECT_EQ(HTMLRenderer::Create("http://a", 8, 8), nullptr);
    EXPECT_EQ(Count("HTMLInit"), 2);

    // A failed browser request: the renderer never paints; Navigate and SetSize are only stored.
    Reset();
    ASSERT_TRUE(Local("fail.CreateBrowser=2\n"));
    HTMLRenderer* r = HTMLRenderer::Create("http://a", 8, 8);
    ASSERT_NE(r, nullptr);
    Pump();
    EXPECT_EQ(r->browser, 0u);
    r->Navigate("http://b");
    r->SetSize(16, 16);
    Pump();
    EXPECT_EQ(r->GetURL(), "http://b");
    EXPECT_EQ(r->GetTexture(), nullptr);
    EXPECT_EQ(Count("LoadURL"), 0);
    r->Release();

    // No handle: the same.
    Reset();
    ASSERT_TRUE(Local("nohandle.CreateBrowser=1\n"));
    r = HTMLRenderer::Create("http://a", 8, 8);
    ASSERT_NE(r, nullptr);
    Pump();
    EXPECT_EQ(r->browser, 0u);
    r->Release();
}

TEST_F(HTMLRendererTest, ThePlatformGoingDownTakesTheBrowsers)
{
    ASSERT_TRUE(Local());
    HTMLRenderer* ready = HTMLRenderer::Create("http://a", 8, 8);
    Pump();
    HTMLRenderer* waiting = HTMLRenderer::Create("http://b", 8, 8);
    ASSERT_NE(ready, nullptr);
    ASSERT_NE(waiting, nullptr);
    ASSERT_NE(ready->browser, 0u);
    Steamworks::Shutdown();
    EXPECT_EQ(ready->browser, 0u);
    EXPECT_FALSE(HTMLRenderer::surfaceinitialized);
    // Input and navigation on a renderer without a platform: stored, nothing called.
    ready->Navigate("http://c");
    ready->SetMousePosition(1, 1, 1);
    ready->SetMouseButton(true);
    EXPECT_EQ(ready->GetURL(), "http://c");
    // Up again: a new renderer gets a new browser; the old ones stay quiet.
    ASSERT_TRUE(Steamworks::Initialize());
    HTMLRenderer* fresh = HTMLRenderer::Create("http://d", 8, 8);
    ASSERT_NE(fresh, nullptr);
    Pump();
    EXPECT_NE(fresh->browser, 0u);
    EXPECT_EQ(waiting->browser, 0u);
    ready->Release();
    waiting->Release();
    fresh->Release();
    EXPECT_TRUE(HTMLRenderer::browsers.empty());
}

TEST_F(HTMLRendererTest, AvatarIsNullWhilePendingThenA64SquareTexture)
{
    EXPECT_EQ(Steamworks::GetUserAvatar("0"), nullptr);
    Reset();
    ASSERT_TRUE(Local("user=76561198000000005\n"));
    EXPECT_EQ(Steamworks::GetUserAvatar("0"), nullptr);
    Texture* avatar = Steamworks::GetUserAvatar("0");
    ASSERT_NE(avatar, nullptr);
    EXPECT_EQ(avatar->GetWidth(), 64);
    EXPECT_EQ(avatar->GetHeight(), 64);
    EXPECT_EQ(avatar->GetFormat(), Texture::RGBA);
    std::vector<unsigned char> expected, pixels(64 * 64 * 4);
    ASSERT_TRUE(Steamworks::GetUserAvatarPixels(0, expected));
    avatar->GetPixels(pixels.data());
    EXPECT_EQ(pixels, expected);
    // Every call makes a new texture for the caller.
    Texture* again = Steamworks::GetUserAvatar("0");
    EXPECT_NE(again, avatar);
    EXPECT_EQ(again->GetRefCount(), 1);
    again->Release();
    avatar->Release();
}
