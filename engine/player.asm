; xm2tarv's player for the ZX Spectrum 48K: the converter's song data played
; as two square-wave channels on the beeper (bit 4 of port #FE).
;
;       ld hl,module            ; the song, as the converter writes it
;       call play               ; plays it once; a key pressed stops it early
;
; The song data (its layout is kept in engine/song_data.h, which the writer,
; the preview and the tape writer all use; this is a reader's summary):
;   module  dw tempo            ; a row lasts 2 x tempo ticks (0 stands for 65536)
;           dw blocks-8         ; block n (1 to 255) is the 8 bytes at blocks-8 + 8n
;           db n0,n1            ; one pair per step of 8 rows, up to a pair with n0 = 0
;   blocks  db ...              ; a channel's code for each row of the block
; A code k plays a square wave of k ticks, high for the first half (the
; longer half when k is odd); a wave that keeps its code runs on into the next
; row, a new code starts a new period. 0 is silence, 255 plays as 254, and 44
; in channel 0 is the hit: 20 ms of noise (a fixed 254-tick pattern), then
; silence to the row's end.
;
; Timing: a tick is 59 T-states. Every tick writes channel 0's level to the
; beeper, then channel 1's 31 T-states later (28 T-states before the next
; tick's first write). #10 is high; low and silent are #00, so the border
; stays black. The loop is one window of two ticks, 118 T-states; B counts
; its ticks, and every 256 ticks the window's copy ends with a RET into a list
; of where to go on, so that rows of any length (2 to 131072 ticks) need no
; counting in the loop. Each row start costs 513 to 1817 T-states besides its
; ticks: under 1% of a row from tempo word 1540 up (a row at tempo 6, BPM 125
; is 3559, 419,962 T-states). The hit's end inside its row costs 51.
;
; How a channel plays: its level page holds #10 at places 0 to 127 and #00 at
; 128 to 255. Code k (h ticks high, l low) runs over places 128-h to 127+l,
; two ticks to a window; the channel's next page says, for the window's last
; place (channel 0) or the place after it (channel 1), where the next window
; starts. Three marks per code make that wrap: the place before the start is
; low, so a window can hold the period's last (low) tick and the first (high)
; one; the next page sends the window ending one before the last place there,
; and the window ending at the last place back to the start. Everywhere else
; the next page just goes on.
;
; Registers in the loop:
;   A   channel 0's level for its next tick
;   B   ticks to the end of the 256-tick stretch, counted by OUTI
;   C   #FE
;   DE  channel 0: D its level page (next page D+1), E its place
;   HL  channel 1: H its level page (next page H+1), L its place
;   SP  the list of where each stretch goes on
;
; The player uses 2.6 KB from workspace up; the song must lie elsewhere.

workspace       equ #f000
level0          equ workspace               ; channel 0's levels
next0           equ workspace+#100          ; channel 0's next page
level1          equ workspace+#200          ; channel 1's levels
next1           equ workspace+#300          ; channel 1's next page
noise           equ workspace+#400          ; the hit: 254 ticks of noise, then 2 of silence
noise_next      equ workspace+#500
stretches       equ workspace+#600          ; a row: window for each further stretch, then row_end
hit_stretches   equ workspace+#a10          ; the hit's 20 ms: the same, then hit_end
hit_windows     equ 593                     ; 1186 ticks: 70000 T-states in whole ticks

                org #8000

; HL = module. Plays the song once and returns; interrupts as they were, the
; stack as it was, IX, IY and the other register set kept.
play:
                ld a,i                      ; P/V = interrupts on
                push af
                di
                push ix
                exx
                push bc
                push de
                push hl
                exx
                ld (saved_sp),sp
                ld e,(hl)                   ; the tempo word: windows per row
                inc hl
                ld d,(hl)
                inc hl
                ld (row_windows),de
                ld e,(hl)                   ; the block base
                inc hl
                ld d,(hl)
                inc hl
                ld (base),de
                ld (order),hl
                xor a
                ld (row),a
                ld (cur0),a
                ld (cur1),a
                in a,(#fe)                  ; keys held now do not stop the song
                cpl
                and #1f
                ld (keys),a
                call build_pages
                call plan_rows
                ld ix,chan0                 ; both channels start silent
                xor a
                call set_code
                ld ix,chan1
                xor a
                call set_code
                ld hl,level0+128
                ld (ptr0),hl
                ld hl,level1+130
                ld (ptr1),hl
                jp next_row

; The loop: a window of two ticks. T-states on the right; the marks show the
; writes to the beeper, 31 T-states apart and 28 back to the next window's.
window:
                out (#fe),a         ; 11  channel 0, first tick      *
                inc h               ;  4  channel 1's next page
                ld l,(hl)           ;  7  where its window starts
                dec h               ;  4
                outi                ; 16  channel 1, first tick      * 31
                inc de              ;  6  channel 0's second place
                ld a,(de)           ;  7
                inc d               ;  4  channel 0's next page
                out (#fe),a         ; 11  channel 0, second tick     * 28
                ld a,(de)           ;  7  where its next window starts
                ld e,a              ;  4
                dec d               ;  4
                outi                ; 16  channel 1, second tick     * 31
                ld a,(de)           ;  7  channel 0's next level
                jp nz,window        ; 10  B = 0: the stretch's last window follows
                                    ;     118; back to the first write: 28
; The stretch's last window: the same, ending where the list says.
last_window:
                out (#fe),a         ; 11                             *
                inc h               ;  4
                ld l,(hl)           ;  7
                dec h               ;  4
                outi                ; 16                             * 31
                inc de              ;  6
                ld a,(de)           ;  7
                inc d               ;  4
                out (#fe),a         ; 11                             * 28
                ld a,(de)           ;  7
                ld e,a              ;  4
                dec d               ;  4
                outi                ; 16                             * 31
                ld a,(de)           ;  7
                ret                 ; 10  to window, row_end or hit_end
                                    ;     118

; The hit's 20 ms are over: channel 0 is silent to the row's end. 51
; T-states past the usual 28 between writes.
hit_end:
                ld de,noise+254     ; 10  two silent places that loop
                ld sp,(tail_list)   ; 20
tail_b:         ld b,0              ;  7  set by plan_rows
                xor a               ;  4
tail_jp:        jp window           ; 10  set by plan_rows

; A row is over: the next row's codes.
row_end:
                ld (ptr0),de
                ld (ptr1),hl
                ld sp,(saved_sp)
next_row:
                xor a                       ; a key pressed since the last row stops the song
                in a,(#fe)
                cpl
                and #1f
                ld b,a
                ld a,(keys)
                cpl
                and b
                ld a,b
                ld (keys),a
                jp nz,finish
                ld a,(row)
                or a
                jr nz,same_step
                ld hl,(order)               ; the next step's pair of blocks
                ld a,(hl)
                or a
                jp z,finish
                inc hl
                ld c,(hl)
                inc hl
                ld (order),hl
                call block_at
                ld (block0),hl
                ld a,c
                call block_at
                ld (block1),hl
                ld a,8
same_step:
                dec a
                ld (row),a
                ld hl,(block1)              ; channel 1's code
                ld a,(hl)
                inc hl
                ld (block1),hl
                ld hl,cur1
                cp (hl)
                jr z,keep1
                ld (hl),a
                ld ix,chan1
                call set_code
                ld a,(chan1+3)              ; the pending check takes e+1 to the start
                inc a
                ld l,a
                ld h,level1/256
                ld (ptr1),hl
keep1:
                ld hl,(block0)              ; channel 0's code
                ld a,(hl)
                inc hl
                ld (block0),hl
                cp 44
                jr z,hit_row
                ld hl,cur0
                cp (hl)
                jr z,keep0
                ld (hl),a
                ld ix,chan0
                call set_code
                ld a,(chan0+2)
                ld l,a
                ld h,level0/256
                ld (ptr0),hl
keep0:
                ld hl,row_plan
                jr start_plan
hit_row:
                ld (cur0),a                 ; the row after always starts afresh
                ld hl,noise
                ld (ptr0),hl
                ld hl,hit_plan
; HL = plan: the list, the counter, the entry.
start_plan:
                ld e,(hl)
                inc hl
                ld d,(hl)
                inc hl
                ld b,(hl)
                inc hl
                ld a,(hl)
                inc hl
                ld h,(hl)
                ld l,a
                ld (entry_jp+1),hl
                ex de,hl
                ld sp,hl
                ld c,#fe
                ld de,(ptr0)
                ld hl,(ptr1)
                ld a,(de)
entry_jp:       jp window

finish:
                ld sp,(saved_sp)
                exx
                pop hl
                pop de
                pop bc
                exx
                pop ix
                pop af
                ret po                      ; interrupts were off
                ei
                ret

; A = block number: HL = base + 8 x number.
block_at:
                ld l,a
                ld h,0
                add hl,hl
                add hl,hl
                add hl,hl
                ld de,(base)
                add hl,de
                ret

; A = code, IX = channel (+0 level page, +1 0 or 1, +2 start, +3 last place).
; Moves the channel's three marks from the old code's places to the new one's.
; Channel 0's next page is read at the window's last place, channel 1's one
; place further (+1).
set_code:
                ld c,a
                ld h,(ix+0)                 ; undo the old marks
                ld l,(ix+2)
                dec l
                ld (hl),#10
                inc h
                ld a,(ix+3)
                ld b,a
                add a,(ix+1)
                ld l,a
                dec l
                ld (hl),b
                inc l
                inc b
                ld (hl),b
                ld a,c                      ; the new code's halves: B high, C low
                cp 255
                jr nz,sc_halves
                dec a
sc_halves:
                ld c,a
                srl c
                sub c
                ld b,a
                ld a,c
                or a
                jr nz,sc_places             ; a low half: 2 and up
                or b
                ld b,2                      ; 1: two high ticks that loop
                jr nz,sc_places
                ld b,0                      ; 0: two low ticks that loop
                ld c,2
sc_places:
                ld a,128                    ; start = 128 - high
                sub b
                ld (ix+2),a
                ld a,127                    ; last place = 127 + low
                add a,c
                ld (ix+3),a
                ld h,(ix+0)                 ; the new marks
                ld l,(ix+2)
                dec l
                ld (hl),0
                inc h
                add a,(ix+1)
                ld l,a
                dec l
                ld a,(ix+2)
                dec a
                ld (hl),a
                inc l
                inc a
                ld (hl),a
                ret

; The six pages: levels high then low, next pages going on, the noise.
build_pages:
                ld h,level0/256
                call fill_levels
                ld h,level1/256
                call fill_levels
                ld hl,next0                 ; channel 0: the window ending at i goes on at i+1
bp_next0:       ld a,l
                inc a
                ld (hl),a
                inc l
                jr nz,bp_next0
                ld hl,next1                 ; channel 1: the window stopping short of i starts there
bp_next1:       ld (hl),l
                inc l
                jr nz,bp_next1
                ld hl,noise_next
bp_noisenext:   ld a,l
                inc a
                ld (hl),a
                inc l
                jr nz,bp_noisenext
                ld l,253                    ; the noise repeats every 254 ticks
                ld (hl),0
                ld l,255                    ; and silence is places 254 and 255
                ld (hl),254
                ld de,noise                 ; a 16-bit shift register, shifted left with
                ld hl,#ace1                 ; feedback #002D; the bit shifted out is the level
                ld b,254
bp_noise:       add hl,hl
                sbc a,a
                ld c,a
                and #2d
                xor l
                ld l,a
                ld a,c
                and #10
                ld (de),a
                inc e
                djnz bp_noise
                xor a
                ld (de),a
                inc e
                ld (de),a
                ret

fill_levels:                                ; H = page: #10 at 0 to 127, #00 above
                ld l,0
fl_place:       ld a,l
                rlca
                sbc a,a
                cpl
                and #10
                ld (hl),a
                inc l
                jr nz,fl_place
                ret

; The stretch lists and plans for a row and for a hit's row, from the tempo.
plan_rows:
                ld hl,(row_windows)
                dec hl
                call plan
                ld (row_plan+2),a
                ld (row_plan+3),de
                ld (row_stretches),hl
                ld de,stretches
                ld bc,row_end
                call write_list
                ld hl,row_plan              ; a row no longer than the hit: the same plan
                ld de,hit_plan
                ld bc,5
                ldir
                ld hl,(row_windows)
                ld a,h
                or l
                jr z,pr_split               ; 65536 windows
                ld de,hit_windows+1
                or a
                sbc hl,de
                ret c
pr_split:
                ld hl,hit_windows-1
                call plan
                ld (hit_plan+2),a
                ld (hit_plan+3),de
                ld de,hit_stretches
                ld bc,hit_end
                call write_list
                ld hl,hit_stretches
                ld (hit_plan),hl
                ld hl,(row_windows)         ; the rest of the row
                ld de,hit_windows+1
                or a
                sbc hl,de
                call plan
                ld (tail_b+1),a
                ld (tail_jp+1),de
                ex de,hl                    ; its list is the row's, less its first stretches
                ld hl,(row_stretches)
                or a
                sbc hl,de
                add hl,hl
                ld de,stretches
                add hl,de
                ld (tail_list),hl
                ret

; HL = windows before a stretch's last (0 to 65535): A = the counter for the
; first stretch, DE = the entry, HL = the further stretches of 256 ticks.
plan:
                ld a,h
                or l
                jr nz,plan_long
                ld de,last_window
                ld a,2
                ret
plan_long:
                dec hl
                ld a,l
                and 127
                inc a
                add a,a
                add hl,hl
                ld l,h
                ld h,0
                rl h
                ld de,window
                ret

; Writes HL words of window at DE, then BC.
write_list:
                ld a,h
                or l
                jr z,wl_end
                ld a,window%256
                ld (de),a
                inc de
                ld a,window/256
                ld (de),a
                inc de
                dec hl
                jr write_list
wl_end:
                ld a,c
                ld (de),a
                inc de
                ld a,b
                ld (de),a
                ret

; Channels: level page, next-page offset, start, last place.
chan0:          db level0/256,0,128,129
chan1:          db level1/256,1,128,129
; Plans: list, counter, entry.
row_plan:       dw stretches
                db 0
                dw window
hit_plan:       dw 0
                db 0
                dw window
tail_list:      dw stretches
row_stretches:  dw 0
row_windows:    dw 0
saved_sp:       dw 0
base:           dw 0
order:          dw 0
block0:         dw 0
block1:         dw 0
ptr0:           dw 0
ptr1:           dw 0
row:            db 0
cur0:           db 0
cur1:           db 0
keys:           db 0
