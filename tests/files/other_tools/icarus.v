// Vectors with rising and falling ranges, a scope with an alias, x and z,
// $dumpoff and $dumpon, in 1 ps: the corpus's Icarus Verilog VCD.
`timescale 1ps/1ps
module top;
  reg clk = 0;
  reg [3:0] nib = 4'bx;
  wire [4:1] up;
  reg [0:2] down = 3'b001;
  sub inner(.a(clk), .y(up));
  always #5 clk = ~clk;
  initial begin
    $dumpfile("icarus.vcd");
    $dumpvars(0, top);
    #12 nib = 4'b1010;
    #10 nib = 4'bz01z;
    #10 $dumpoff;
    #20 $dumpon;
    #10 down = 3'b100;
    #13 $finish;
  end
endmodule
module sub(input a, output [4:1] y);
  assign y = {a, ~a, 1'b1, 1'b0};
endmodule
