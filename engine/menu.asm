; The music disk's menu: a screen naming the disk and each of its songs, a
; key for each, and xm2tarv's player called with the song whose key goes
; down. It reads no ROM routine: it draws with its own font, reads the keys
; at the ports and pages the 128K's banks itself.
;
; The build assembles it at menu_org (given with --equ), and again with
; menu_joystick set to 1 (--equ; 0 when not set) for the disks on which the
; Kempston joystick's fire or a direction comes back to the menu too, as
; SPACE and ENTER do; engine/disk.cpp
; puts the disk's data right after its last byte (menu_data) and the player
; and the songs where the data says. The data, whose offsets engine/disk.cpp
; writes by the same names:
;   md_play_with      dw  the player's play_with (play_with_stops with menu_joystick)
;   md_menu_stack     dw  the menu's stack top
;   md_player_stack   dw  the player's stack top, as the machine files' call gives it
;   md_loop           db  0: each song once; 1: over and over
;   md_count          db  the songs, 1 to 35
;   md_font           dw  the font: 8 bytes a character from 32 (space) to 126,
;                         each byte a pixel row, its high four bits the cell's
;   md_texts          dw  the texts: db row (0-23), column (0-63), characters
;                         (32 to 126), 0; ... db #ff
;   md_title_attr     db  the colours of the top line
;   md_body_attr      db  of the others
;   md_playing_attr   db  of the playing song's line
;   md_songs          a song's entry each (se_size bytes):
;     se_song   dw  where its data lies
;     se_bank   db  the RAM bank paged in at #C000 to play it; #ff: none
;     se_row    db  its key's half-row: 0 for port #FEFE, 1 for #FDFE, ... 7 for #7FFE
;     se_mask   db  its key's bit there
;     se_attr   dw  the first of its line's 16 attribute cells
;
; Entry points: menu_start (the menu, which never returns) and, for a
; loader in BASIC, menu_pager: POKE menu_bank,n: RANDOMIZE USR menu_pager
; pages RAM bank n in at #C000 (the 128K's).

; menu_joystick: 1 where the build sets it, else 0. sjasmplus counts in 32
; bits and pasmo in 16 (65535 + 1 tells them apart), and each asks in its
; own words whether the label is set.
                if 65535 + 1
                if exist menu_joystick
menu_with_joystick equ menu_joystick
                else
menu_with_joystick equ 0
                endif
                else
                if defined menu_joystick
menu_with_joystick equ menu_joystick
                else
menu_with_joystick equ 0
                endif
                endif

md_play_with    equ 0
md_menu_stack   equ 2
md_player_stack equ 4
md_loop         equ 6
md_count        equ 7
md_font         equ 8
md_texts        equ 10
md_title_attr   equ 12
md_body_attr    equ 13
md_playing_attr equ 14
md_songs        equ 16
se_song         equ 0
se_bank         equ 2
se_row          equ 3
se_mask         equ 4
se_attr         equ 5
se_size         equ 8

menu_no_bank    equ #ff
menu_bank_m     equ #5b5c           ; the 128K's copy of what port #7FFD was last sent
menu_paging     equ #7ffd
menu_screen     equ #4000
menu_bitmap_bytes equ #1800
menu_attributes equ #5800
menu_attribute_bytes equ #300
menu_line_cells equ 16              ; a song's line: half a screen row
menu_last_text  equ #ff
; The keys that stop a song: bit 0 of the half-rows read with A14 and A15
; low, SPACE and ENTER. A port whose high byte is below #40 takes no wait
; of the ULA, so every row start costs what it does on the song's own tape.
menu_stop_keys  equ #3f01
; play_with_stops' modes with the joystick: once (+ md_loop: over and
; over), and no routine of ours.
menu_joystick_once equ 2
menu_no_routine equ 0

menu_start:     jp menu_main
menu_bank:      db 0

; From BASIC: pages in the bank POKEd at menu_bank. Corrupts AF, BC.
menu_pager:
                di
                ld a,(menu_bank)
                call menu_page
                ei
                ret

; A = a RAM bank (0 to 7): paged in at #C000, the ROM and the screen left
; as BANK_M says. Corrupts AF, BC.
menu_page:
                ld b,a
                ld a,(menu_bank_m)
                and #f8
                or b
                ld (menu_bank_m),a
                ld bc,menu_paging
                out (c),a
                ret

menu_main:
                di
                ld sp,(menu_data+md_menu_stack)
                ld hl,(menu_data+md_play_with)
                ld (menu_once_call+1),hl
                ld (menu_loop_call+1),hl
                ld hl,(menu_data+md_player_stack)
                ld (menu_once_stack+1),hl
                ld (menu_loop_stack+1),hl
menu_again:
                call menu_draw
                call menu_keys_now          ; keys held now do not count
                call menu_keys_keep
menu_wait:
                call menu_keys_now
                call menu_pressed
                push af
                push ix
                call menu_keys_keep
                pop ix
                pop af
                jr nc,menu_wait
                call menu_play
                jr menu_again

; Reads the eight half-rows of the keyboard into menu_keys_new, a bit 1
; for each key up. Corrupts AF, BC, HL.
menu_keys_now:
                ld hl,menu_keys_new
                ld bc,#fefe
menu_keys_row:
                in a,(c)
                or #e0
                ld (hl),a
                inc hl
                rlc b
                jr c,menu_keys_row
                ret

; The reading kept as the last. Corrupts BC, DE, HL.
menu_keys_keep:
                ld hl,menu_keys_new
                ld de,menu_keys_last
                ld bc,8
                ldir
                ret

; Carry set and IX = the entry of the first song whose key was up at the
; last reading and is down now; carry clear when none. Corrupts AF, BC,
; DE, HL, IX.
menu_pressed:
                ld ix,menu_data+md_songs
                ld a,(menu_data+md_count)
                ld b,a
menu_pressed_song:
                ld e,(ix+se_row)
                ld d,0
                ld hl,menu_keys_last
                add hl,de
                ld c,(hl)                   ; 1: up then
                ld hl,menu_keys_new
                add hl,de
                ld a,(hl)
                cpl                         ; 1: down now
                and c
                and (ix+se_mask)
                scf
                ret nz
                ld de,se_size
                add ix,de
                djnz menu_pressed_song
                or a
                ret

; IX = a song's entry: its bank paged in, its line marked, the song played
; from the interrupt after next as the machine files' call plays it (the
; same instructions and T-states from the interrupt to the player's
; play_with, or play_with_stops), until its end or SPACE or ENTER (or, with
; menu_joystick, the joystick). Corrupts everything but IY.
menu_play:
                ld a,(ix+se_bank)
                cp menu_no_bank
                call nz,menu_page
                ld l,(ix+se_attr)
                ld h,(ix+se_attr+1)
                ld a,(menu_data+md_playing_attr)
                ld b,menu_line_cells
menu_mark:      ld (hl),a
                inc hl
                djnz menu_mark
                ld l,(ix+se_song)
                ld h,(ix+se_song+1)
                ld (menu_once_song+1),hl
                ld (menu_loop_song+1),hl
                if menu_with_joystick
                ld a,(menu_data+md_loop)
                add a,menu_joystick_once
                ld (menu_joystick_mode+1),a
                ei
                halt
                di                          ;  4
                ld (menu_saved_sp),sp       ; 20
menu_once_stack: ld sp,0                    ; 10  the player's stack
menu_once_song: ld hl,0                     ; 10  the song
menu_joystick_mode: ld a,0                  ;  7  once or over and over, and the joystick
                ld bc,menu_stop_keys        ; 10
                ld de,menu_no_routine       ; 10
menu_once_call: call 0                      ; 17  play_with_stops
                                    ;      88  from the interrupt's return, as the call with the joystick takes
                ld sp,(menu_saved_sp)
                ret
menu_loop_stack equ menu_once_stack         ; one call for both
menu_loop_song  equ menu_once_song
menu_loop_call  equ menu_once_call
                else
                ld a,(menu_data+md_loop)
                or a
                jr nz,menu_play_loop
                ei
                halt
                di                          ;  4
                ld (menu_saved_sp),sp       ; 20
menu_once_stack: ld sp,0                    ; 10  the player's stack
menu_once_song: ld hl,0                     ; 10  the song
                xor a                       ;  4  once, as play sets it
                jr menu_once_keys           ; 12
menu_once_keys: ld bc,menu_stop_keys        ; 10
menu_once_call: call 0                      ; 17  play_with
                                    ;      87  from the interrupt's return, as the call and play take
                ld sp,(menu_saved_sp)
                ret
menu_play_loop:
                ei
                halt
                di                          ;  4
                ld (menu_saved_sp),sp       ; 20
menu_loop_stack: ld sp,0                    ; 10
menu_loop_song: ld hl,0                     ; 10
                ld a,1                      ;  7  over and over, as play_loop sets it
                ld bc,menu_stop_keys        ; 10
menu_loop_call: call 0                      ; 17  play_with
                                    ;      78  as the call and play_loop take
                ld sp,(menu_saved_sp)
                ret
                endif

; The screen cleared and coloured, the border black, and every text
; drawn. Corrupts AF, BC, DE, HL.
menu_draw:
                xor a
                out (#fe),a
                ld hl,menu_screen
                ld de,menu_screen+1
                ld bc,menu_bitmap_bytes-1
                ld (hl),a
                ldir
                ld hl,menu_attributes
                ld a,(menu_data+md_title_attr)
                ld b,32
menu_title_cells:
                ld (hl),a
                inc hl
                djnz menu_title_cells
                ld a,(menu_data+md_body_attr)
                ld (hl),a
                ld d,h
                ld e,l
                inc de
                ld bc,menu_attribute_bytes-33
                ldir
                ld hl,(menu_data+md_texts)
menu_text:
                ld a,(hl)
                cp menu_last_text
                ret z
                ld d,a                      ; the row
                inc hl
                ld e,(hl)                   ; the column
                inc hl
menu_text_char:
                ld a,(hl)
                inc hl
                or a
                jr z,menu_text
                call menu_char
                inc e
                jr menu_text_char

; A = a character (32 to 126), D = a row (0 to 23), E = a column (0 to 63):
; its glyph ORed into the half of the screen byte the column names. Keeps
; DE and HL; corrupts AF, BC.
menu_char:
                push hl
                push de
                sub 32
                ld l,a
                ld h,0
                add hl,hl
                add hl,hl
                add hl,hl
                ld bc,(menu_data+md_font)
                add hl,bc                   ; the glyph
                ld a,d
                and 7
                rrca
                rrca
                rrca
                ld c,a                      ; the row in its third of the screen, x 32
                ld a,e
                srl a
                or c
                ld c,a                      ; the cell's low byte
                ld a,d
                and #18
                or menu_screen/256
                ld d,a                      ; its high byte: the third
                ld a,e
                ld e,c
                ld b,8
                rra
                jr c,menu_char_right
menu_char_left:
                ld a,(de)
                or (hl)
                ld (de),a
                inc hl
                inc d
                djnz menu_char_left
                jr menu_char_done
menu_char_right:
                ld a,(hl)
                rrca
                rrca
                rrca
                rrca
                and #0f
                ex de,hl
                or (hl)
                ld (hl),a
                ex de,hl
                inc hl
                inc d
                djnz menu_char_right
menu_char_done:
                pop de
                pop hl
                ret

menu_saved_sp:  dw 0
menu_keys_new:  ds 8
menu_keys_last: ds 8
menu_data:
