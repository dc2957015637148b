; The player as the build assembles it, at player_org with its tables at
; player_workspace, both given on the command line (--equ).
                org player_org
                include "player.asm"
