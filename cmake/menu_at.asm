; The disk's menu as the build assembles it, at menu_org (given with --equ).
                org menu_org
                include "menu.asm"
