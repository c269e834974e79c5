\ comment
minimize
 "end" + "bin" + "inf"
subj to
 c: "end" - 3 "bin" >= -1e30
binaries
 "bin"
end
