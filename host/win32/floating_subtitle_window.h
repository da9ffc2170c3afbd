// The native floating subtitle window: at most one small, translucent, always-on-top window showing the
// latest original text and translation, driven over the overlay channel. Main thread only.
#pragma once

#include "overlay_channel.h"

#include <windows.h>

#include <string>

namespace voxilo {

class FloatingSubtitleWindow final : public Overlay {
  public:
    static FloatingSubtitleWindow& instance();

    bool openOverlay() override;
    void closeOverlay() override;
    bool isOverlayOpen() const override { return window_ != nullptr; }
    void setOverlayTexts(const std::string& original, const std::string& translation) override;

  private:
    FloatingSubtitleWindow() = default;
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void paint(HWND window);

    HWND window_ = nullptr;
    std::wstring original_, translation_;
    HFONT smallFont_ = nullptr, largeFont_ = nullptr;
    RECT closeBox_{};
    bool dragging_ = false;
    POINT grab_{};
};

// UTF-8 to UTF-16; invalid sequences become replacement characters.
std::wstring wideFromUtf8(const std::string& text);

} // namespace voxilo
