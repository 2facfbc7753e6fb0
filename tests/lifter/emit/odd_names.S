// A function whose symbol name would end a C comment.
    .text
    .globl "odd*/name"
    .type "odd*/name", %function
"odd*/name":
    mov w0, #7
    ret
    .size "odd*/name", . - "odd*/name"
