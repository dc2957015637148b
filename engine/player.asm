; xm2tarv's player for the ZX Spectrum: the converter's song data played as
; two square-wave channels on the beeper (bit 4 of port #FE).
;
; To use it, say where its tables go, then include this file where the code
; goes:
;
;   player_workspace equ #f000  ; tables (2314 bytes at most), on a 256-byte boundary
;   player_longest_row equ #0de7 ; optional: the largest tempo word of the songs,
;                               ; to size the tables to (1346 bytes here)
;                   org #8000   ; the code: 921 bytes, anywhere
;                   include "player.asm"
;
; Code or tables below #8000 or running past #FFFF, tables off a 256-byte
; boundary or over the code stop the assembly with a message, in pasmo and
; in sjasmplus.
;
; The code and the tables must lie in uncontended memory (#8000 and up on a 48K; on a 128K not
; in a contended bank at #C000): every tick is counted to the T-state, and
; the ULA would stretch the loop's reads there. The song may lie anywhere,
; contended memory included: it is read only at a row's start, two or three
; bytes a row, which the ULA may then hold up to 6 T-states each.
;
; The entry points (interrupts and the stack come back as they were; IX, IY
; and the other register set are kept; AF, BC, DE and HL are corrupted; the
; stack holds up to 18 bytes besides the call's own):
;
;       ld hl,module            ; the song, as the converter writes it
;       call play               ; plays it once; a key pressed stops it early
;
;       ld hl,module
;       call play_loop          ; plays it over and over until a key is pressed
;
;       ld hl,module
;       ld a,1                  ; 0 once, 1 over and over
;       ld bc,#7f01             ; B: the keyboard half-rows to read (the port's
;       call play_with          ; high byte), C: the keys of them that stop it
;                               ; (here SPACE); C = 0: no key stops it
;
;       ld hl,module
;       ld a,2                  ; as play_with's A, + 2: the Kempston joystick
;       ld bc,#7f01             ; (fire or a direction) stops it too
;       ld de,my_test           ; called at each row start: carry set stops the
;       call play_with_stops    ; song (DE = 0: none)
;
; A key or the joystick counts when it goes down during the song: keys
; already held when the song starts (the ENTER of RUN) do not stop it. Read
; the joystick only where a Kempston interface is fitted: without one, port
; #1F reads what the bus holds. The routine is called with interrupts off,
; on the caller's stack (2 bytes more for its call), with the player's
; registers: it may change AF and AF' only (save any other it uses), and
; returns with carry set to stop the song at once, carry clear to go on. Each
; row start then costs 60 T-states more for the joystick and 47 more for
; the routine, besides the routine's own from its first instruction to its
; RET: the row's first tick comes that much later. The player never calls the
; ROM and plays with interrupts off. Its labels other than the entry points
; start with tarv_.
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
; counting in the loop. Each row start costs 203 to 590 T-states besides its
; ticks, by its path (engine/player_timing.h counts each path, and the tests
; hold it to this code): 203 with no code changing in an odd row, 243 to 287
; in the even rows, which share the next step's work, 212 for a hit, 475 where
; both channels change code, 579 at most (row 6, both changing to code 2 or
; 3), and 590 where the song played over and over goes back to its start. The
; hit's end inside its row costs 41.
;
; How a channel plays: both channels read one level page, #10 at places 0
; to 126, #00 at 127 to 253, #10 at 254. Code k (h ticks high, l low) plays
; its high ticks on places 127-h to 126 and its low ones on 254-l to 253, two
; ticks to a window; the channel's next page says, for the window's last
; place (channel 0) or the place after it (channel 1), where the next window
; starts. Four marks per code, always at the same places, join the halves: a
; window that ends with the high places goes on to the first low one, and
; one that runs past them reads the low place 127 for the first low tick and
; goes on to the second; the same at the low places' end, with the high
; place 254 for the first high tick. Everywhere else the next page just goes
; on, so a new code only writes its four marks: none needs undoing.
;
; Registers in the loop:
;   A   channel 0's level for its next tick
;   B   ticks to the end of the 256-tick stretch, counted by OUTI
;   C   #FE
;   DE  channel 0: D the level page (its next page D+1), E its place
;   HL  channel 1: H the level page (its next page H-1), L its place
;   SP  the list of where each stretch goes on
; The row start swaps to the other set (EXX) and back: the loop's DE and HL
; wait there untouched unless a channel's code changes. The other set keeps
; between rows the last key reading (B) and each channel's place in its block
; (DE, HL); IX says what the next row start does for the next step, IY where
; that step's pair lies. A step's work is spread over the even rows of the one
; before it, so that no row start pays for a whole step.
;
; The player uses tarv_workspace_size bytes from player_workspace up; the
; song must lie elsewhere. They are scratch between calls: a program may
; lend any page-aligned buffer in uncontended memory to them while no song
; plays. Most of them are the list of a row's 256-tick stretches, sized to
; the longest row the program plays: set player_longest_row (before the
; include) to the largest tempo word among its songs (each song's first
; word; 0, the default, stands for 65536 and the largest list, 1024 bytes).
; A song of longer rows would write past the tables.


tarv_player_start:
tarv_next1      equ player_workspace        ; channel 1's next page, below the levels
tarv_levels     equ player_workspace+#100   ; both channels' levels
tarv_next0      equ player_workspace+#200   ; channel 0's next page, above them
tarv_noise      equ player_workspace+#300   ; the hit: 254 ticks of noise, then 2 of silence
tarv_noise_next equ player_workspace+#400
; The longest row: player_longest_row if the program sets it, else 65536
; windows. sjasmplus counts in 32 bits and pasmo in 16 (65535 + 1 tells them
; apart), and each asks in its own words whether the label is set.
                if 65535 + 1
                if exist player_longest_row
tarv_longest_row equ player_longest_row
                else
tarv_longest_row equ 0
                endif
                else
                if defined player_longest_row
tarv_longest_row equ player_longest_row
                else
tarv_longest_row equ 0
                endif
                endif
; A row of w windows (0: 65536) takes (w - 2) / 128 further stretches and its
; end, as tarv_plan_rows writes them (a row of one window is given the most).
tarv_stretch_words equ ((tarv_longest_row - 2) & #ffff) / 128 + 1
tarv_stretches  equ player_workspace+#500   ; a row: window for each further stretch, then row_end
tarv_hit_stretches equ tarv_stretches+2*tarv_stretch_words ; the hit's 20 ms: the same, then hit_end
tarv_workspace_size equ #500+2*tarv_stretch_words+10 ; the hit's list: four stretches and its end
tarv_hit_windows equ 593                    ; 1186 ticks: 70000 T-states in whole ticks

tarv_uncontended_start equ #8000            ; the ULA slows no access from here up, on any Spectrum
tarv_level_high equ #10                     ; the beeper's bit; MIC and the border stay 0
tarv_hit_code   equ 44                      ; in channel 0: the hit
tarv_all_keys   equ #1f                     ; the five key bits of a half-row

; HL = module, A = 0 once or 1 over and over, B and C the keys as for
; play_with; A + 2: the Kempston joystick stops it too; DE = a routine called
; at each row start, whose carry set stops the song (0: none). Points the
; key test's jump (and the joystick test's) at the tests asked for, then
; goes on as play_with; tarv_finish points it back, so that the other entry
; points never pass through them.
play_with_stops:
                push hl                     ; 11
                ld (tarv_routine_call+1),de ; 20
                ld h,a                      ;  4  the modes
                ld a,d                      ;  4
                or e                        ;  4
                ld a,h                      ;  4
                ld hl,tarv_step_work        ; 10  no routine: the tests before it go on to
                ld de,tarv_step_work        ; 10  the step's work
                jr z,tarv_stops_routine     ; 12 / 7
                ld hl,tarv_routine_stop     ; 10
                ld de,tarv_routine_stop     ; 10
                                    ;      79  no routine, 94 with one
tarv_stops_routine:
                ld (tarv_joystick_next+1),hl ; 16
                bit 1,a                     ;  8
                jr z,tarv_stops_keys        ; 12 / 7
                ld h,a                      ;  4
                in a,(#1f)                  ; 11  held now, it does not stop the song
                and tarv_all_keys           ;  7
                ld (tarv_joystick_last+1),a ; 13
                ld a,h                      ;  4
                ld de,tarv_joystick_stop    ; 10
                                    ;      80  the joystick's test set, 36 without it
tarv_stops_keys:
                ld (tarv_key_next+1),de     ; 20  after the keys (tarv_finish sets it back)
                pop hl                      ; 10
                and 1                       ;  7
                jr play_with                ; 12
                                    ;      49  on to play_with

; HL = module. Plays the song once; a key pressed stops it at the next row.
play:
                xor a                       ;  4
                jr tarv_any_key             ; 12
; HL = module. Plays the song over and over until a key is pressed.
play_loop:
                ld a,1                      ;  7
tarv_any_key:
                ld bc,tarv_all_keys         ; 10  B = 0: every half-row of the keyboard
; HL = module, A = 0 once or 1 over and over, B = the high byte of the port
; read at each row start, C = the bits of it that stop the song (0: none).
play_with:
                ld (tarv_loop_mode+1),a     ; 13
                ld a,b                      ;  4
                ld (tarv_key_rows+1),a      ; 13
                ld (tarv_start_rows+1),a    ; 13
                ld a,c                      ;  4
                ld (tarv_key_mask+1),a      ; 13
                                    ;      60  the mode and the keys kept
                ld a,i                      ;  9  P/V = interrupts on
                jp pe,tarv_interrupts_read  ; 10
                ld a,i                      ;  9  an NMOS Z80 reads P/V as 0 when an interrupt is
                                            ;     taken at the end of LD A,I; it has been served
                                            ;     by now and has turned them on again: read again
                                    ;      19  read once (interrupts on), 28 twice
tarv_interrupts_read:
                push af                     ; 11
                di                          ;  4
                push ix                     ; 15
                push iy                     ; 15
                exx                         ;  4
                push bc                     ; 11
                push de                     ; 11
                push hl                     ; 11
                exx                         ;  4
                ld (tarv_saved_sp),sp       ; 20
                                    ;     106  the caller's registers and stack kept
                ld e,(hl)                   ;  7  the tempo word: windows per row
                inc hl                      ;  6
                ld d,(hl)                   ;  7
                inc hl                      ;  6
                ld (tarv_row_windows),de    ; 20
                ld e,(hl)                   ;  7  the block base
                inc hl                      ;  6
                ld d,(hl)                   ;  7
                inc hl                      ;  6
                ld (tarv_base),de           ; 20
                ld (tarv_first_order_at+2),hl ; 16
                                    ;     108  the song's header read
tarv_start_rows:
                ld a,0                      ;  7  keys held now do not stop the song
                in a,(#fe)                  ; 11  its check 8 T-states in
                ld (tarv_keys),a            ; 13
                call tarv_build_pages       ; 17
                call tarv_plan_rows         ; 17
                ; Both channels start silent: code 0's loop of two low places,
                ; 252 and 253, as the row start sets it.
                ld a,252                    ;  7
                ld (tarv_next0+253),a       ; 13
                ld (tarv_next1+254),a       ; 13
                xor a                       ;  4
                ld (tarv_cur0+1),a          ; 13
                ld (tarv_cur1+1),a          ; 13
                ld c,#fe                    ;  7
                ld de,tarv_levels+252       ; 10  channel 0 at its start
                ld hl,tarv_levels+254       ; 10  channel 1 where its next page takes it to the start
                exx                         ;  4  the row start's registers
                ld a,(tarv_keys)            ; 13
                ld b,a                      ;  4
                                    ;     111  both channels silent
; Falls through to the first step's setup.

; The first step's blocks, found as the rows before a step find them, and
; the row start's state for the steps after: the base's bytes put in the
; two finds, IY at the order list, its first block number kept for a song
; played over and over. Entered in the row start's register set with B the
; key reading; goes on to the first row start (or, for a song of no steps,
; finishes). Corrupts AF, C, DE, HL, IX, IY.
tarv_first_step:
                ld de,(tarv_base)           ; 20
                ld a,e                      ;  4
                ld (tarv_base_low0+1),a     ; 13
                ld (tarv_base_low1+1),a     ; 13
                add a,d                     ;  4
                ld (tarv_base_sum0+1),a     ; 13
                ld (tarv_base_sum1+1),a     ; 13
                ld iy,(tarv_first_order_at+2) ; 20
                ld a,(iy+0)                 ; 19
                ld (tarv_first_number+1),a  ; 13
                or a                        ;  4
                jp z,tarv_finish            ; 10  a song of no steps is over at once
                                    ;     146  the base kept, the first pair's first number read
                call tarv_block_of          ; 17 + 85
                ld (tarv_block0_at+1),hl    ; 16
                ld a,(iy+1)                 ; 19
                call tarv_block_of          ; 17 + 85
                ld (tarv_block1_at+1),hl    ; 16
                ld ix,tarv_take_step        ; 14
                jp tarv_next_row            ; 10
                                    ;     75 + 2 x 102  both blocks found, the first row's work set

; A = block n (1 to 255): HL = its first byte, base + 8 n. Corrupts AF, DE.
; 85 T-states, the ret included.
tarv_block_of:
                ld l,a                      ;  4
                ld h,0                      ;  7
                add hl,hl                   ; 11
                add hl,hl                   ; 11
                add hl,hl                   ; 11
                ld de,(tarv_base)           ; 20
                add hl,de                   ; 11
                ret                         ; 10

; The loop: a window of two ticks. T-states on the right; the marks show the
; writes to the beeper, 31 T-states apart and 28 back to the next window's.
tarv_window:
                out (#fe),a                 ; 11  channel 0, first tick      *
                dec h                       ;  4  channel 1's next page
                ld l,(hl)                   ;  7  where its window starts
                inc h                       ;  4
                outi                        ; 16  channel 1, first tick      * 31
                inc de                      ;  6  channel 0's second place
                ld a,(de)                   ;  7
                inc d                       ;  4  channel 0's next page
                out (#fe),a                 ; 11  channel 0, second tick     * 28
                ld a,(de)                   ;  7  where its next window starts
                ld e,a                      ;  4
                dec d                       ;  4
                outi                        ; 16  channel 1, second tick     * 31
                ld a,(de)                   ;  7  channel 0's next level
                jp nz,tarv_window           ; 10  B = 0: the stretch's last window follows
                                    ;     118; back to the first write: 28
; The stretch's last window: the same, ending where the list says.
tarv_last_window:
                out (#fe),a                 ; 11                             *
                dec h                       ;  4
                ld l,(hl)                   ;  7
                inc h                       ;  4
                outi                        ; 16                             * 31
                inc de                      ;  6
                ld a,(de)                   ;  7
                inc d                       ;  4
                out (#fe),a                 ; 11                             * 28
                ld a,(de)                   ;  7
                ld e,a                      ;  4
                dec d                       ;  4
                outi                        ; 16                             * 31
                ld a,(de)                   ;  7
                ret                         ; 10  to window, row_end or hit_end
                                    ;     118

; The hit's 20 ms are over: channel 0 is silent to the row's end. 41
; T-states past the usual 28 between writes.
tarv_hit_end:
                ld de,tarv_noise+254        ; 10  two silent places that loop
tarv_tail_sp:   ld sp,tarv_stretches ; 10  set by plan_rows
tarv_tail_b:    ld b,0              ;  7  set by plan_rows
                xor a                       ;  4
tarv_tail_jp:   jp tarv_window      ; 10  set by plan_rows

; A row is over: the next row's codes. T-states of each path on the right.
; The row start works in the other register set, which keeps between rows
; B the port as the last row's key test read it, and DE and HL where channel
; 0's and channel 1's blocks go on; C is its scratch. IX holds the work this
; row does for the next step, IY where the next step's pair lies. The
; loop's set keeps C = #FE, and DE and HL where each channel goes on, unless
; a new code moves them.
tarv_row_end:
                exx                         ;  4
tarv_next_row:
tarv_key_rows:
                ld a,0                      ;  7  a key pressed since the last row stops the song
                in a,(#fe)                  ; 11
                ld c,a                      ;  4  a key's bit: 1 up, 0 down
                xor b                       ;  4
                and b                       ;  4  up at the last row and down now
                ld b,c                      ;  4
tarv_key_mask:
                and tarv_all_keys           ;  7
tarv_key_next:  jp z,tarv_step_work         ; 10  no key: on (play_with_stops' tests first)
; A key, the song's end or a test of play_with_stops': from the row start,
; in its register set, the caller's other set back.
tarv_finish:
                ld hl,tarv_step_work        ; the next call's key test goes straight on
                ld (tarv_key_next+1),hl
                ld sp,(tarv_saved_sp)
                pop hl
                pop de
                pop bc
                exx
                pop iy
                pop ix
                pop af
                ret po                      ; interrupts were off
                ei
                ret

; play_with_stops' tests, each entered when those before it stopped nothing
; (Z). The joystick: a bit that went high since the last row start (fire or
; a direction; held at the start, it does not count), 60 T-states a row
; start. The routine: on the caller's stack, 47 T-states a row start besides
; its own.
tarv_joystick_stop:
                in a,(#1f)                  ; 11  the Kempston joystick: 1 pressed
                and tarv_all_keys           ;  7
                ld c,a                      ;  4
tarv_joystick_last: xor 0                   ;  7  the last reading, set here and by play_with_stops
                and c                       ;  4  pressed now, not then
                ld a,c                      ;  4
                ld (tarv_joystick_last+1),a ; 13
tarv_joystick_next: jp z,tarv_step_work     ; 10  on to the routine or the step's work (set by play_with_stops)
                jp tarv_finish
tarv_routine_stop:
                ld sp,(tarv_saved_sp)       ; 20  the caller's stack (the loop's list lies under SP)
tarv_routine_call: call 0                   ; 17  set by play_with_stops
                jp c,tarv_finish            ; 10
tarv_step_work:
                jp (ix)                     ;  8  this row's share of the next step's work

; The work for the next step is spread over the step's even rows, none of
; them taking more than 108 T-states besides the jump here (119 where the
; song goes back to its start), so that no row start also pays for a whole
; step: row 0 takes up the blocks found, row 2 reads the next pair's first
; block number, row 4 finds that block, row 6 the other. The odd rows only
; pass IX on (24). Each share ends in tarv_read_codes.
;
; How a block is found. Block n (1 to 255) starts at base + 8 n. Rotating
; n three places left gives r, whose top five bits are 8 n's low byte and
; whose low three bits are its high byte: 8 n = 256 (r & 7) + (r & #F8).
; The low byte of the sum is then L = (r & #F8) + base_low, with the carry
; c out of it. SBC A,C (C = r) leaves L - r - c; less base_low + base_high
; (mod 256, put in the SUB by tarv_first_step, as base_low is in the ADD) it is
;     L - r - c - base_low - base_high
;   = (r & #F8) - 256 c - r - c - base_high     (mod 256; 256 c is 0 there)
;   = -((r & 7) + base_high + c),
; and NEG turns that into the high byte of the sum, (r & 7) + base_high + c.
; So the find needs no register pair and no 16-bit add: 75 T-states from n
; to both bytes stored, on top of the read of n.
tarv_take_step:
tarv_block0_at: ld de,0                     ; 10  channel 0's block (set by find_block0)
tarv_block1_at: ld hl,0                     ; 10  channel 1's (set by find_block1)
                inc iy                      ; 10  the next pair
                inc iy                      ; 10
                ld ix,tarv_row1             ; 14
                jp tarv_read_codes          ; 10
                                    ;      64
tarv_row1:      ld ix,tarv_read_pair        ; 14
                jp tarv_read_codes          ; 10
                                    ;      24  an odd row
tarv_read_pair:
                ld a,(iy+0)                 ; 19  the next pair's first block number
                or a                        ;  4
                jp z,tarv_order_end         ; 10
                                    ;      33  read
tarv_pair_read:
                ld (tarv_number0_at+1),a    ; 13
                ld ix,tarv_row3             ; 14
                jp tarv_read_codes          ; 10
                                    ;      37  kept: 70 in all
tarv_row3:      ld ix,tarv_find_block0      ; 14
                jp tarv_read_codes          ; 10
tarv_find_block0:
tarv_number0_at: ld a,0                     ;  7  n, set by read_pair
                rlca                        ;  4  r: n three places left
                rlca                        ;  4
                rlca                        ;  4
                ld c,a                      ;  4
                and #f8                     ;  7  8 n's low byte
tarv_base_low0: add a,0                     ;  7  + base_low: L, and c
                ld (tarv_block0_at+1),a     ; 13
                sbc a,c                     ;  4  L - r - c
tarv_base_sum0: sub 0                       ;  7  - base_low - base_high
                neg                         ;  8  the sum's high byte
                ld (tarv_block0_at+2),a     ; 13
                ld ix,tarv_row5             ; 14
                jp tarv_read_codes          ; 10
                                    ;     106
tarv_row5:      ld ix,tarv_find_block1      ; 14
                jp tarv_read_codes          ; 10
tarv_row7:      ld ix,tarv_take_step        ; 14
                jp tarv_read_codes          ; 10

; The order list has ended (A = 0): once, the song is over at this step's
; end, five rows on; over and over, its first pair follows.
tarv_order_end:
tarv_loop_mode:
                ld a,0                      ;  7  set by play_with
                or a                        ;  4
                jr z,tarv_order_over        ; 12 / 7
tarv_first_order_at: ld iy,0                ; 14  set by play_with
tarv_first_number: ld a,0                   ;  7  its first block number, set by play_with
                jp tarv_pair_read           ; 10
                                    ;      49  back to the start: 33 + 49 + 37 = 119 in all
tarv_order_over:
                ld a,6                      ;  7
                ld (tarv_rows_left+1),a     ; 13
                ld ix,tarv_last_rows        ; 14
                jp tarv_read_codes          ; 10
                                    ;      44  once: 33 + 23 + 44 = 100 in all
tarv_last_rows:
tarv_rows_left: ld a,0                      ;  7
                dec a                       ;  4
                jp z,tarv_finish            ; 10
                ld (tarv_rows_left+1),a     ; 13
                jp tarv_read_codes          ; 10
                                    ;      44  rows 3 to 7 of the last step

tarv_find_block1:
                ld a,(iy+1)                 ; 19  the next pair's second block number
                rlca                        ;  4  found as find_block0 finds the first
                rlca                        ;  4
                rlca                        ;  4
                ld c,a                      ;  4
                and #f8                     ;  7
tarv_base_low1: add a,0                     ;  7
                ld (tarv_block1_at+1),a     ; 13
                sbc a,c                     ;  4
tarv_base_sum1: sub 0                       ;  7
                neg                         ;  8
                ld (tarv_block1_at+2),a     ; 13
                ld ix,tarv_row7             ; 14
                                    ;      94 + 14 falling through: 108
; Reads both channels' codes for this row, sets up each that changes, and
; enters the loop (or the hit's row).
tarv_read_codes:
                ld a,(hl)                   ;  7  channel 1's code
                inc hl                      ;  6
tarv_cur1:      cp 0                        ;  7  the code playing
                jr z,tarv_keep1             ; 12 / 7
                ld (tarv_cur1+1),a          ; 13
; Channel 1 plays code A from this row: its next page's four marks send
; its windows from the high places' end to the low ones and from the low
; places' end back, and L in the loop's set goes where the next page takes
; it to the start. 126 T-states; codes 0 to 3, 129 to 136.
                cp 4                        ;  7
                jr c,tarv_short1            ; 12 / 7
                cp 255                      ;  7  255 plays as 254:
                adc a,255                   ;  7  less one only if no carry
                srl a                       ;  8  the low ticks, the shorter half (the
                cpl                         ;  4  same steps as channel 0's, written out in
                dec a                       ;  4  each: a call would cost 27): 254 less
                ld (tarv_next1+127),a       ; 13  them, the first low place, for the windows
                inc a                       ;  4  read at 127 and 128 (after the high places,
                ld (tarv_next1+128),a       ; 13  ending there or with the first low played
                sbc a,128                   ;  7  at 127); then 127 less the high ticks (the
tarv_high1:     ld (tarv_next1+254),a       ; 13  low ones and the odd one, in carry), the
                inc a                       ;  4  first high place, for those read at 254 and
                ld (tarv_next1+255),a       ; 13  255 (after the low places, or with the
                exx                         ;  4  first high played at 254)
                ld l,254                    ;  7  channel 1 goes on at the start
                exx                         ;  4
tarv_keep1:
                ld a,(de)                   ;  7  channel 0's code
                inc de                      ;  6
                cp tarv_hit_code            ;  7
                jr z,tarv_hit_row           ; 12 / 7
tarv_cur0:      cp 0                        ;  7  the code playing
                jr z,tarv_keep0             ; 12 / 7
                ld (tarv_cur0+1),a          ; 13
; Channel 0 plays code A from this row: the same marks on its next page,
; each a place lower (its windows read it at their last place), and DE in
; the loop's set at the start. 130 T-states; codes 0 to 3, 133 to 140.
                cp 4                        ;  7
                jr c,tarv_short0            ; 12 / 7
                cp 255                      ;  7
                adc a,255                   ;  7
                srl a                       ;  8
                cpl                         ;  4
                dec a                       ;  4
                ld (tarv_next0+126),a       ; 13  the first low place
                inc a                       ;  4
                ld (tarv_next0+127),a       ; 13
                sbc a,128                   ;  7
tarv_high0:     ld (tarv_next0+253),a       ; 13  the first high place
                exx                         ;  4
                ld d,tarv_levels/256        ;  7  channel 0 goes on at the start
                ld e,a                      ;  4
                exx                         ;  4
                inc a                       ;  4
                ld (tarv_next0+254),a       ; 13
tarv_keep0:
                exx                         ;  4  the loop's set
                ld a,(de)                   ;  7
                ld sp,tarv_stretches        ; 10  the row's list
tarv_row_b:     ld b,0                      ;  7  set by plan_rows
tarv_row_jp:    jp tarv_window              ; 10  set by plan_rows
tarv_hit_row:
                ld (tarv_cur0+1),a          ; 13  the row after always starts afresh
                exx                         ;  4
                ld de,tarv_noise            ; 10
                ld a,(de)                   ;  7
tarv_hit_sp:    ld sp,tarv_stretches        ; 10  set by plan_rows
tarv_hit_b:     ld b,0                      ;  7  set by plan_rows
tarv_hit_jp:    jp tarv_window              ; 10  set by plan_rows

; Codes 0 to 3 for channel 1, A = the code. Their half of one tick or none
; breaks the marks' pattern: 0 loops on the low places 252 and 253, 1 on the
; high 125 and 126, 2 on 126 and 127 (high, low), and 3 (125, 126, 127) goes
; from 127 back to 125.
tarv_short1:
                cp 2                        ;  7
                jr c,tarv_one_or_none1      ; 12 / 7
                ld c,a                      ;  4  2 or 3: the low tick at 253 goes on
                ld a,253                    ;  7  to 126 or 125, as the high place 254's
                ld (tarv_next1+127),a       ; 13  window does
                ld a,128                    ;  7
                sub c                       ;  4
                ld (tarv_next1+128),a       ; 13
                jp tarv_high1               ; 10
tarv_one_or_none1:
                or a                        ;  4
                ld a,252                    ;  7
                jr z,tarv_loop1             ; 12 / 7
                ld a,125                    ;  7
tarv_loop1:
                ld (tarv_next1+127),a       ; 13  a loop of two from A
                jp tarv_high1               ; 10

; Codes 0 to 3 for channel 0, as for channel 1 above.
tarv_short0:
                cp 2                        ;  7
                jr c,tarv_one_or_none0      ; 12 / 7
                ld c,a                      ;  4
                ld a,253                    ;  7
                ld (tarv_next0+126),a       ; 13
                ld a,128                    ;  7
                sub c                       ;  4
                ld (tarv_next0+127),a       ; 13
                jp tarv_high0               ; 10
tarv_one_or_none0:
                or a                        ;  4
                ld a,252                    ;  7
                jr z,tarv_loop0             ; 12 / 7
                ld a,125                    ;  7
tarv_loop0:
                ld (tarv_next0+126),a       ; 13
                jp tarv_high0               ; 10

; The five pages: the levels, the next pages going on, the noise. The
; levels are high at places 0 to 126, low at 127 to 253, high at 254 (and
; low at 255, which no window reads): a code's high places end at 126 and
; its low ones at 253, and the windows that cross a half's end find the
; other half's level there. Corrupts AF, BC, DE, HL. T-states in the
; columns, each loop's last turn 5 short (its JR or DJNZ not taken); the
; sums are those of engine/player_timing.cpp.
tarv_build_pages:
                ld hl,tarv_levels           ; 10
tarv_bp_level:  ld a,l                      ;  4
                cp 127                      ;  7
                sbc a,a                     ;  4  places below 127 high
                and tarv_level_high         ;  7
                ld (hl),a                   ;  7
                inc l                       ;  4
                jr nz,tarv_bp_level         ; 12
                                    ;      45  a turn, 256 of them
                ld l,254                    ;  7
                ld (hl),tarv_level_high     ; 10
                                    ;      17  the high place 254
                ld hl,tarv_next0            ; 10  channel 0: the window ending at i goes on at i+1
tarv_bp_next0:  ld a,l                      ;  4
                inc a                       ;  4
                ld (hl),a                   ;  7
                inc l                       ;  4
                jr nz,tarv_bp_next0         ; 12
                                    ;      31  a turn, 256 of them
                ld hl,tarv_next1            ; 10  channel 1: the window stopping short of i starts there
tarv_bp_next1:  ld (hl),l                   ;  7
                inc l                       ;  4
                jr nz,tarv_bp_next1         ; 12
                                    ;      23  a turn, 256 of them
                ld hl,tarv_noise_next       ; 10
tarv_bp_noisenext:
                ld a,l                      ;  4
                inc a                       ;  4
                ld (hl),a                   ;  7
                inc l                       ;  4
                jr nz,tarv_bp_noisenext     ; 12
                                    ;      31  a turn, 256 of them
                ld l,253                    ;  7  the noise repeats every 254 ticks
                ld (hl),0                   ; 10
                ld l,255                    ;  7  and silence is places 254 and 255
                ld (hl),254                 ; 10
                                    ;      34  the noise's loops
                ld de,tarv_noise            ; 10  a 16-bit shift register, shifted left with
                ld hl,#ace1                 ; 10  feedback #002D; the bit shifted out is the level
                ld b,254                    ;  7
                                    ;      27
tarv_bp_noise:  add hl,hl                   ; 11
                sbc a,a                     ;  4
                ld c,a                      ;  4
                and #2d                     ;  7
                xor l                       ;  4
                ld l,a                      ;  4
                ld a,c                      ;  4
                and tarv_level_high         ;  7
                ld (de),a                   ;  7
                inc e                       ;  4
                djnz tarv_bp_noise          ; 13
                                    ;      69  a turn, 254 of them
                xor a                       ;  4
                ld (de),a                   ;  7
                inc e                       ;  4
                ld (de),a                   ;  7
                ret                         ; 10
                                    ;      32  the two silent places

; The stretch lists, counters and entries for a row and for a hit's row,
; from the tempo. Corrupts AF, BC, DE, HL. T-states in the columns, calls
; to tarv_plan and tarv_write_list apart.
tarv_plan_rows:
                ld hl,(tarv_row_windows)    ; 16
                dec hl                      ;  6
                call tarv_plan              ; 17
                                    ;      39  the row's plan
                ld (tarv_row_b+1),a         ; 13
                ld (tarv_row_jp+1),de       ; 20
                ld (tarv_hit_b+1),a         ; 13  a row no longer than the hit: the same plan
                ld (tarv_hit_jp+1),de       ; 20
                ld (tarv_row_stretches),hl  ; 16
                ld de,tarv_stretches        ; 10
                ld bc,tarv_row_end          ; 10
                call tarv_write_list        ; 17
                                    ;     119  kept, and its list written
                ld hl,tarv_stretches        ; 10
                ld (tarv_hit_sp+1),hl       ; 16
                ld hl,(tarv_row_windows)    ; 16
                ld a,h                      ;  4
                or l                        ;  4
                                    ;      50  the hit's row on the row's list, the tempo again
                jr z,tarv_pr_split          ; 12 / 7  65536 windows
                ld de,tarv_hit_windows+1    ; 10
                or a                        ;  4
                sbc hl,de                   ; 15
                ret c                       ; 11 / 5
                                    ;  12 (65536 windows), 47 (the hit as long as the
                                    ;  row or longer, and done), 41 (the hit shorter)
tarv_pr_split:
                ld hl,tarv_hit_windows-1    ; 10
                call tarv_plan              ; 17
                                    ;      27  the hit's plan
                ld (tarv_hit_b+1),a         ; 13
                ld (tarv_hit_jp+1),de       ; 20
                ld de,tarv_hit_stretches    ; 10
                ld bc,tarv_hit_end          ; 10
                call tarv_write_list        ; 17
                                    ;      70  kept, and its list written
                ld hl,tarv_hit_stretches    ; 10
                ld (tarv_hit_sp+1),hl       ; 16
                ld hl,(tarv_row_windows)    ; 16  the rest of the row
                ld de,tarv_hit_windows+1    ; 10
                or a                        ;  4
                sbc hl,de                   ; 15
                call tarv_plan              ; 17
                                    ;      88  the list's place, the rest's plan
                ld (tarv_tail_b+1),a        ; 13
                ld (tarv_tail_jp+1),de      ; 20
                ex de,hl                    ;  4  its list is the row's, less its first stretches
                ld hl,(tarv_row_stretches)  ; 16
                or a                        ;  4
                sbc hl,de                   ; 15
                add hl,hl                   ; 11
                ld de,tarv_stretches        ; 10
                add hl,de                   ; 11
                ld (tarv_tail_sp+1),hl      ; 16
                ret                         ; 10
                                    ;     130  the rest kept, on the row's list

; HL = windows before a stretch's last (0 to 65535): A = the counter for the
; first stretch, DE = the entry, HL = the further stretches of 256 ticks.
; 42 T-states for none before the last, else 95.
tarv_plan:
                ld a,h                      ;  4
                or l                        ;  4
                jr nz,tarv_plan_long        ; 12 / 7
                ld de,tarv_last_window      ; 10
                ld a,2                      ;  7
                ret                         ; 10
tarv_plan_long:
                dec hl                      ;  6
                ld a,l                      ;  4
                and 127                     ;  7
                inc a                       ;  4
                add a,a                     ;  4
                add hl,hl                   ; 11
                ld l,h                      ;  4
                ld h,0                      ;  7
                rl h                        ;  8
                ld de,tarv_window           ; 10
                ret                         ; 10

; Writes HL words of window at DE, then BC. Corrupts AF, DE, HL. 98
; T-states a word, and 54 for the end.
tarv_write_list:
                ld a,h                      ;  4
                or l                        ;  4
                jr z,tarv_wl_end            ; 12 / 7
                push hl                     ; 11
                ld hl,tarv_window           ; 10
                ex de,hl                    ;  4  DE = window, HL = the list
                ld (hl),e                   ;  7
                inc hl                      ;  6
                ld (hl),d                   ;  7
                inc hl                      ;  6
                ex de,hl                    ;  4
                pop hl                      ; 10
                dec hl                      ;  6
                jr tarv_write_list          ; 12
tarv_wl_end:
                ex de,hl                    ;  4
                ld (hl),c                   ;  7
                inc hl                      ;  6
                ld (hl),b                   ;  7
                ret                         ; 10

tarv_row_stretches: dw 0
tarv_base:      dw 0
tarv_row_windows: dw 0
tarv_saved_sp:  dw 0
tarv_keys:      db 0
tarv_player_end:
;
; The code and the tables checked where they are set, by the placement
; rule xm2tarv-tap keeps (engine/placement.h, whose start of uncontended
; memory the build holds tarv_uncontended_start to): the code and the
; tables from tarv_uncontended_start to #FFFF, the tables on a page and
; clear of the code. sjasmplus counts in 32 bits and pasmo in 16 (unsigned),
; so 65535 + 1 tells the two apart: each gets the directive it knows
; (ASSERT, .ERROR), the other's left in the branch it skips, and pasmo's
; ends are asked as the last byte, which wraps below the first past #FFFF.
tarv_tables_off_page equ player_workspace % 256
tarv_tables_end equ player_workspace + tarv_workspace_size - 1  ; 16 bits: wraps past #FFFF
tarv_code_last  equ tarv_player_end - 1                         ; the same
tarv_tables_over_code equ tarv_tables_end >= tarv_player_start && player_workspace < tarv_player_end
                if 65535 + 1
                assert tarv_tables_off_page == 0, player_workspace must lie on a 256-byte boundary
                assert player_workspace >= tarv_uncontended_start, player_workspace must lie from #8000, in uncontended memory
                assert player_workspace - 1 + tarv_workspace_size <= 65535, the tables at player_workspace must end by #FFFF
                assert tarv_player_start >= tarv_uncontended_start, the player code must lie from #8000, in uncontended memory
                assert tarv_player_end <= 65536, the player code must end by #FFFF
                assert tarv_tables_over_code == 0, the tables at player_workspace must not overlap the code
                else
                if tarv_tables_off_page
                .error player_workspace must lie on a 256-byte boundary
                endif
                if player_workspace < tarv_uncontended_start
                .error player_workspace must lie from #8000, in uncontended memory
                endif
                if tarv_tables_end < player_workspace
                .error the tables at player_workspace must end by #FFFF
                endif
                if tarv_player_start < tarv_uncontended_start
                .error the player code must lie from #8000, in uncontended memory
                endif
                if tarv_code_last < tarv_player_start
                .error the player code must end by #FFFF
                endif
                if tarv_tables_over_code
                .error the tables at player_workspace must not overlap the code
                endif
                endif
