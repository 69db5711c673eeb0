// The splash images in read-only data. This object holds nothing else, so that a test build
// can link its own definitions of the four symbols instead (see ui/splash_images_win.h).
// KORVALIN_RESOURCES_DIR is the absolute path of libs/portable/resources, set by the build.

#ifndef KORVALIN_RESOURCES_DIR
#error "KORVALIN_RESOURCES_DIR must name the folder holding the splash images"
#endif

asm(R"(
    .section .rdata$kvsplash,"dr"
    .p2align 4
    .globl korvalin_splash_spinner_begin
korvalin_splash_spinner_begin:
    .incbin ")" KORVALIN_RESOURCES_DIR R"(/splash-spinner.gif"
    .globl korvalin_splash_spinner_end
korvalin_splash_spinner_end:
    .p2align 4
    .globl korvalin_splash_caption_begin
korvalin_splash_caption_begin:
    .incbin ")" KORVALIN_RESOURCES_DIR R"(/splash-caption.png"
    .globl korvalin_splash_caption_end
korvalin_splash_caption_end:
    .text
)");
