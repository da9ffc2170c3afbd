pragma Singleton
import QtQuick

// Colours and the scaling of every screen from its 360 × 690 design size.
QtObject {
    readonly property color primary: "#1F3A93"
    readonly property color accent: "#2F6BFF"
    readonly property color background: "#EEF2F7"
    readonly property color card: "#FFFFFF"
    readonly property color text: "#1D2433"
    readonly property color subtle: "#8A93A6"
    readonly property color divider: "#E3E7EE"
    readonly property color danger: "#E53935"
    readonly property color warning: "#FB8C00"
    readonly property color success: "#2E9D5B"
    readonly property string fontFamily: "WenQuanYi Micro Hei"

    // Notices lie above every dialog, sheet and bubble of the window's overlay layer.
    readonly property real noticeZ: 10000

    // Content width over the 360-pixel design width, window height over the 690-pixel design height.
    property real widthFactor: 1
    property real heightFactor: 1
    // Sizes take the smaller factor, so that a screen laid out for the design size fits the window
    // whichever way its proportions differ; fonts follow the width.
    readonly property real factor: Math.min(widthFactor, heightFactor)
    // Fonts grow with the width, but never further ahead of the boxes than in the default 600 × 800
    // window: a wider window would otherwise put text into boxes too small for it.
    readonly property real textFactor: Math.min(widthFactor, factor * (600 / 360) / (800 / 690))
    function s(value) { return value * factor }
    function sp(value) { return value * textFactor }

    // The content of a wide window is a centred column no wider, for its height, than the default
    // window; the column dialogs and sheets open in (the window's overlay when there is none).
    readonly property real widestColumnPerHeight: 600 / 800
    property Item column: null
}
